#pragma once
// How the web process paints. Without a GPU render node Mesa runs GL in software, and WebKit's GPU
// painting threads on that rasteriser crash the web process now and then (a segfault inside
// swrast_dri.so); there the page paints on the CPU, which is no slower on a software rasteriser.
// It is still composited: composited, the CPU-painted tiles are held again as the rasteriser's
// textures, beside its compiled shaders and the frames shared with the window (some 120 MiB more
// at a bank's start, its first list a few hundred milliseconds later), but without compositing
// WebKit's automation screenshots stop answering after a few screens, and the window tests with
// them.
#include <filesystem>

namespace kevrano::shell {

// Whether `dri` (normally /dev/dri) holds a render node of a GPU.
bool has_gpu_render_node(const std::filesystem::path& dri);

// Before the web process starts: paint on the CPU when there is no render node, unless the
// environment already chose.
void choose_web_painting();

}  // namespace kevrano::shell

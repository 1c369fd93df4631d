/*
 * Stores the pictures found in an imported document and checks what is shared between equal ones.
 * Pictures with the same bytes share one resource row, while each place in the document gets its
 * own result with its own node id, name and position. The test calls the store function directly
 * on an open database, then reads the rows back.
 */
#include "api/resources/imported_images.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/command_database.hpp"
#include "support/docx_fixtures.hpp"

namespace kevrano::api {
namespace {

// The fields are filled by position. The 3 and 2 are the pixel size, which has to match the
// pictures made with png(3, 2).
ImageOccurrence occurrence(const std::string& bytes, std::uint64_t paragraph, std::uint64_t offset,
                           std::optional<std::string> name) {
    return {"image/png", bytes, std::move(name), paragraph, offset, bytes.size(), 3, 2, std::nullopt, std::nullopt};
}

TEST(StoreImportedImages, OneResourcePerContentOneResultPerPlace) {
    test::CommandDatabase db;
    const OpenDatabase database = *db.env().state->database.read();
    // An empty list succeeds without even creating the image folder.
    auto none = store_imported_images(database, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(std::filesystem::exists(database.paths.resources_dir / "images"));

    const std::string picture = test::png(3, 2);
    // The size is the same and only the data chunk differs, so it is the content that tells the
    // two apart.
    const std::string other = test::png(3, 2, test::png_chunk("IDAT", "other"));
    auto stored =
        store_imported_images(database, {occurrence(picture, 0, 5, "a.png"), occurrence(other, 1, 0, std::nullopt),
                                         occurrence(picture, 2, 7, "b.png"), occurrence(picture, 4, 1, "c.png")});
    ASSERT_TRUE(stored) << stored.error().message;
    ASSERT_EQ(stored->size(), 4u);
    const auto& r = *stored;
    EXPECT_EQ(r[0].resource_id, r[2].resource_id);
    EXPECT_EQ(r[0].resource_id, r[3].resource_id);
    EXPECT_NE(r[0].resource_id, r[1].resource_id);
    EXPECT_EQ((std::set<std::string>{r[0].node_id, r[1].node_id, r[2].node_id, r[3].node_id}).size(), 4u);
    EXPECT_EQ(r[2].original_filename, "b.png");
    EXPECT_EQ(r[2].paragraph_index, 2u);
    EXPECT_EQ(r[2].text_offset, 7u);
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM resources"), 2);
    // The row keeps the name from the first place, although the later results for it carry "b.png"
    // and "c.png".
    EXPECT_EQ(db.value<std::string>("SELECT original_filename FROM resources WHERE id = ?", r[0].resource_id), "a.png");
    EXPECT_EQ(
        db.value<std::int64_t>("SELECT COUNT(*) FROM resources WHERE created_at_ms = last_verified_at_ms AND "
                               "intrinsic_width_px = 3 AND intrinsic_height_px = 2 AND availability_status = 'ready'"),
        2);
}

}  // namespace
}  // namespace kevrano::api

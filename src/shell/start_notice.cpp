/*
 * Builds the notice from the reason, adding the folder and advice to check it when one is given.
 */
#include "shell/start_notice.hpp"

namespace kevrano::shell {

std::string stopped_start_notice(std::string_view reason, const std::optional<std::filesystem::path>& folder) {
    std::string text(reason);
    if (folder) text += "\n\n涉及的文件夹：" + folder->string() + "\n请检查该文件夹（例如重新连接移动硬盘）后再启动 RAdadu。";
    return text;
}

}  // namespace kevrano::shell

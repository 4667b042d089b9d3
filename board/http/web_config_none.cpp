// The web configuration where the program serves no board.
#include "board/http/web_config.h"

std::optional<WebConfig> ReadWebConfig(const std::filesystem::path&, std::string& error) {
    error = "this program serves no board, so it takes no web configuration";
    return std::nullopt;
}

std::string WebConfigStamp(const std::filesystem::path&, const WebConfig*) {
    return {};
}

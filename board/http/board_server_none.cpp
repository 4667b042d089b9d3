// The board server where the program is built without an HTTP library.
#include "board/http/board_server.h"

struct BoardServer::Impl {};

BoardServer::BoardServer() = default;
BoardServer::~BoardServer() = default;

bool BoardServer::Start(const std::string&, std::uint16_t, const InlineSources&, std::string& error,
                        std::shared_ptr<const WebConfig>) {
    error = "this program serves no board; quorvel-report on Linux does";
    return false;
}

bool BoardServer::Reconfigure(std::shared_ptr<const WebConfig>, std::string& error) {
    error = "this program serves no board";
    return false;
}

bool BoardServer::Secure() const {
    return false;
}

std::uint16_t BoardServer::Port() const {
    return 0;
}

void BoardServer::Publish(std::shared_ptr<const BoardViews>) {}

void BoardServer::AnswerQuestions(std::string, QuestionAnswerer, std::string) {}

bool BoardServerAvailable() {
    return false;
}

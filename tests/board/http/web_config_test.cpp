// The web configuration file as plant IT writes it, right and wrong, and
// the password check behind it.
#include "board/http/password_check.h"
#include "board/http/web_config.h"

#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// htpasswd -nbB -C 5 tv secret
constexpr const char* kSecretHash = "$2y$05$0c3U8yQ/JhfiFVDwIp29f.iO4hzUScB1JXMBfHCN4UfZhX2urT5PS";

class WebConfigTest : public ScratchFolderTest {
  protected:
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        const auto path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::optional<WebConfig> Read(const std::string& text) {
        Write("board.crt", "CERTIFICATE");
        Write("board.key", "KEY");
        Write("clients.crt", "CA");
        error_.clear();
        return ReadWebConfig(Write("web.yml", text), error_);
    }
    std::string error_;
};

TEST_F(WebConfigTest, TakesTlsAndUsersWithFilesFromItsFolder) {
    const auto config = Read(std::string("tls_server_config:\n"
                                         "  cert_file: board.crt\n"
                                         "  key_file: board.key\n"
                                         "  client_ca_file: clients.crt\n"
                                         "  client_auth_type: RequireAndVerifyClientCert\n"
                                         "  min_version: TLS13\n"
                                         "basic_auth_users:\n"
                                         "  tv: '") +
                             kSecretHash + "'\n");
    ASSERT_TRUE(config) << error_;
    ASSERT_TRUE(config->tls);
    EXPECT_EQ("CERTIFICATE", config->tls->certificate);
    EXPECT_EQ("KEY", config->tls->key);
    EXPECT_EQ("CA", config->tls->clientCa);
    EXPECT_EQ(folder_ / "board.crt", config->tls->certFile);
    EXPECT_EQ(ClientAuth::RequireAndVerify, config->tls->clientAuth);
    EXPECT_EQ("NORMAL:-VERS-TLS1.0:-VERS-TLS1.1:-VERS-TLS1.2", config->tls->priorities);
    EXPECT_EQ(kSecretHash, config->users.at("tv"));
}

TEST_F(WebConfigTest, TakesTheHeadersItLeavesToTheFile) {
    const auto config = Read("http_server_config:\n"
                             "  http2: false\n"
                             "  headers:\n"
                             "    Strict-Transport-Security: max-age=31536000\n"
                             "    X-Frame-Options: deny\n");
    ASSERT_TRUE(config) << error_;
    EXPECT_EQ((std::map<std::string, std::string>{{"Strict-Transport-Security", "max-age=31536000"},
                                                   {"X-Frame-Options", "deny"}}),
              config->headers);
}

TEST_F(WebConfigTest, EmptySectionsAndAnEmptyFileAskForNothing) {
    for (const char* text : {"", "tls_server_config:\nbasic_auth_users:\n", "{}\n"}) {
        const auto config = Read(text);
        ASSERT_TRUE(config) << text << ": " << error_;
        EXPECT_FALSE(config->tls) << text;
        EXPECT_TRUE(config->users.empty()) << text;
    }
}

TEST_F(WebConfigTest, RefusesWhatItDoesNotTakeAndSaysWhat) {
    const std::string tls = "tls_server_config:\n  cert_file: board.crt\n  key_file: board.key\n";
    const struct {
        std::string text, says;
    } cases[] = {
        {"tls_config:\n  cert_file: x\n", "tls_config is not a key of a web configuration file"},
        {"rate_limit:\n  interval: 1s\n", "rate_limit is not supported"},
        {"http_server_config:\n  http2: true\n", "speaks HTTP/1.1 only"},
        {"http_server_config:\n  headers:\n    Content-Security-Policy: none\n",
         "Content-Security-Policy is the board's own"},
        {"http_server_config:\n  headers:\n    Server: mine\n", "the header Server is none of"},
        {tls + "  cipher_suites: [TLS_AES_128_GCM_SHA256]\n", "cipher_suites is not supported"},
        {tls + "  key_flie: board.key\n", "key_flie is not a key of tls_server_config"},
        {"tls_server_config:\n  cert_file: board.crt\n", "needs both cert_file and key_file"},
        {tls + "  client_auth_type: RequireAndVerifyClientCert\n", "needs client_ca_file"},
        {tls + "  client_auth_type: Always\n", "client_auth_type Always is none of"},
        {tls + "  min_version: TLS14\n", "min_version TLS14 is none of"},
        {"tls_server_config:\n  cert_file: gone.crt\n  key_file: board.key\n", "gone.crt"},
        {"basic_auth_users:\n  tv: secret\n", "the hash of tv is not a bcrypt hash"},
        {"basic_auth_users:\n  tv: "
         "'$2y$13$0c3U8yQ/JhfiFVDwIp29f.iO4hzUScB1JXMBfHCN4UfZhX2urT5PS'\n",
         "has cost 13"},
        {"basic_auth_users:\n  'a:b': x\n", "neither empty nor hold a colon"},
        {"basic_auth_users: [tv]\n", "basic_auth_users must be a mapping"},
        {"tls_server_config: [this is no mapping\n", "not YAML"},
        {tls + "tls_server_config:\n  cert_file: a\n", "tls_server_config comes twice"},
    };
    for (const auto& [text, says] : cases) {
        EXPECT_FALSE(Read(text)) << text;
        EXPECT_NE(std::string::npos, error_.find(says)) << text << ": " << error_;
    }
}

TEST_F(WebConfigTest, StampChangesWithAnyFileItNames) {
    const auto config = Read("tls_server_config:\n  cert_file: board.crt\n  key_file: board.key\n");
    ASSERT_TRUE(config) << error_;
    const auto file = folder_ / "web.yml";
    const std::string before = WebConfigStamp(file, &*config);
    EXPECT_EQ(before, WebConfigStamp(file, &*config));
    Write("board.key", "ANOTHER KEY");
    EXPECT_NE(before, WebConfigStamp(file, &*config));
}

TEST(PasswordCheck, RightWrongAndAnAddressThatKeepsFailing) {
    PasswordCheck check(std::map<std::string, std::string>{{"tv", kSecretHash}});
    EXPECT_TRUE(check.Required());
    EXPECT_EQ(PasswordCheck::Verdict::Right, check.Check("a", "tv", "secret"));
    EXPECT_EQ(PasswordCheck::Verdict::Wrong, check.Check("a", "tv", "Secret"));
    EXPECT_EQ(PasswordCheck::Verdict::Wrong, check.Check("a", "nobody", "secret"));
    EXPECT_EQ(PasswordCheck::Verdict::Wrong, check.Check("a", "tv", std::string("secret\0x", 8)));
    // A flood of wrong passwords soon costs no check at all; the right one,
    // known already, still gets in, and another address is not held up.
    int limited = 0;
    for (int i = 0; i < 20; ++i) {
        limited += check.Check("b", "tv", "guess") == PasswordCheck::Verdict::Limited;
    }
    EXPECT_GE(limited, 10);
    EXPECT_EQ(PasswordCheck::Verdict::Right, check.Check("b", "tv", "secret"));
    EXPECT_EQ(PasswordCheck::Verdict::Wrong, check.Check("c", "tv", "guess"));
}

TEST(PasswordCheck, NoUsersNoPassword) {
    PasswordCheck check(std::map<std::string, std::string>{});
    EXPECT_FALSE(check.Required());
}

TEST(SameText, ComparesWholeTexts) {
    EXPECT_TRUE(SameText("abc", "abc"));
    EXPECT_FALSE(SameText("abc", "abd"));
    EXPECT_FALSE(SameText("abc", "abcd"));
    EXPECT_FALSE(SameText("", "a"));
}

} // namespace

// The board's users and their passwords (basic_auth_users): a password is
// checked against its bcrypt hash once, then known by a digest of the
// user, the hash and the password, as the exporters do, so that a TV that
// asks twice a second does not cost a bcrypt check each time. An address
// that keeps failing is slowed down: beyond a few checks it is answered
// without one until its allowance grows back.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

class PasswordCheck {
  public:
    enum class Verdict {
        Right,
        Wrong,   // no such user, a wrong password, or none given
        Limited, // not checked: the address used up its checks for now
    };

    explicit PasswordCheck(std::map<std::string, std::string> users);

    // Whether a request needs a password at all.
    bool Required() const { return !users_.empty(); }
    // The verdict on `user` and `password` from the client `address`.
    Verdict Check(std::string_view address, std::string_view user, std::string_view password);

  private:
    bool TakeCheck(std::string_view address);
    void GiveBack(std::string_view address);

    const std::map<std::string, std::string> users_;
    std::mutex mutex_;
    std::unordered_set<std::string> known_; // digests of passwords found right
    struct Allowance {
        double checks;
        std::chrono::steady_clock::time_point at;
    };
    std::unordered_map<std::string, Allowance> allowances_; // by address
};

// Compares two texts in a time that depends on their lengths alone.
bool SameText(std::string_view a, std::string_view b);

// Passwords checked with libcrypt's bcrypt, known by their SHA-256 once
// found right, and failures counted against an allowance per address.
#include "board/http/password_check.h"

#include <crypt.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <cstring>

namespace {

// An address may fail this many checks at once, and gains one back every
// second: a person who mistypes is not held up, a guesser gets one a
// second, and a flood of wrong passwords costs a few bcrypt checks, not a
// core.
constexpr double kChecksAtOnce = 5;
constexpr double kChecksPerSecond = 1;
// Remembered right passwords and failing addresses: beyond these, the
// oldest knowledge is dropped (the next check of a right password costs
// one bcrypt again).
constexpr std::size_t kMostKnown = 1024;
constexpr std::size_t kMostAddresses = 65536;

std::string Digest(std::string_view user, std::string_view hash, std::string_view password) {
    sha256_ctx context;
    sha256_init(&context);
    for (const std::string_view part : {user, hash, password}) {
        const std::uint64_t size = part.size(); // lengths keep the parts apart
        sha256_update(&context, sizeof size, reinterpret_cast<const std::uint8_t*>(&size));
        sha256_update(&context, part.size(), reinterpret_cast<const std::uint8_t*>(part.data()));
    }
    std::string digest(SHA256_DIGEST_SIZE, '\0');
    sha256_digest(&context, SHA256_DIGEST_SIZE, reinterpret_cast<std::uint8_t*>(digest.data()));
    return digest;
}

// bcrypt of `password` with the salt and cost of `hash`, compared with it.
bool Matches(std::string_view password, const std::string& hash) {
    const std::string phrase(password); // crypt stops at a NUL: one in a password never matches
    if (phrase.size() != std::strlen(phrase.c_str())) {
        return false;
    }
    auto data = std::make_unique<crypt_data>(); // 32 KiB: not on a serving thread's stack
    const char* made = crypt_rn(phrase.c_str(), hash.c_str(), data.get(), sizeof *data);
    return made != nullptr && SameText(made, hash);
}

} // namespace

bool SameText(std::string_view a, std::string_view b) {
    unsigned char differs = a.size() == b.size() ? 0 : 1;
    const std::size_t size = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < size; ++i) {
        differs |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return differs == 0;
}

PasswordCheck::PasswordCheck(std::map<std::string, std::string> users) : users_(std::move(users)) {}

PasswordCheck::Verdict PasswordCheck::Check(std::string_view address, std::string_view user,
                                            std::string_view password) {
    if (users_.empty()) {
        return Verdict::Right;
    }
    const auto entry = users_.find(std::string(user));
    // An unknown user costs a check as a known one does, against a hash of
    // the same cost, so that the time does not tell which users exist.
    const std::string& hash = entry != users_.end() ? entry->second : users_.begin()->second;
    const std::string digest = Digest(user, hash, password);
    {
        std::lock_guard lock(mutex_);
        if (entry != users_.end() && known_.count(digest) != 0) {
            return Verdict::Right;
        }
        // Taken before the check, so that many at once from one address
        // cannot all pass.
        if (!TakeCheck(address)) {
            return Verdict::Limited;
        }
    }
    const bool right = Matches(password, hash) && entry != users_.end();
    std::lock_guard lock(mutex_);
    if (!right) {
        return Verdict::Wrong;
    }
    GiveBack(address);
    if (known_.size() >= kMostKnown) {
        known_.clear();
    }
    known_.insert(digest);
    return Verdict::Right;
}

// Takes one of `address`'s checks, if it has one left (under the lock).
bool PasswordCheck::TakeCheck(std::string_view address) {
    if (allowances_.size() >= kMostAddresses) {
        allowances_.clear();
    }
    const auto now = std::chrono::steady_clock::now();
    auto [found, added] =
        allowances_.try_emplace(std::string(address), Allowance{kChecksAtOnce, now});
    Allowance& allowance = found->second;
    const std::chrono::duration<double> since = now - allowance.at;
    allowance.checks = std::min(kChecksAtOnce, allowance.checks + since.count() * kChecksPerSecond);
    allowance.at = now;
    if (allowance.checks < 1) {
        return false;
    }
    allowance.checks -= 1;
    return true;
}

// A check that found the password right costs the address nothing (under
// the lock).
void PasswordCheck::GiveBack(std::string_view address) {
    const auto found = allowances_.find(std::string(address));
    if (found != allowances_.end()) {
        found->second.checks = std::min(kChecksAtOnce, found->second.checks + 1);
    }
}

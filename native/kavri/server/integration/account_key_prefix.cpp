/*
 * Holds the prefix in one constant, 13 characters of macro plumbing aside, checks its shape while
 * compiling and returns it through one accessor.
 */
#include "kavri/server/integration/account_key_prefix.hpp"

#include <algorithm>

#ifndef KAVRI_ACCOUNT_KEY_PREFIX
// A build that defines the macro itself overrides this default.
#define KAVRI_ACCOUNT_KEY_PREFIX "kvk_"
#endif

namespace kavri::server::integration {
namespace {

constexpr std::string_view kAccountKeyPrefix = KAVRI_ACCOUNT_KEY_PREFIX;
// The size test comes first, so a shorter value fails there before index 3 is read.
static_assert(kAccountKeyPrefix.size() == 4 && kAccountKeyPrefix[3] == '_' &&
                  std::ranges::all_of(kAccountKeyPrefix.substr(0, 3), [](char c) { return c >= 'a' && c <= 'z'; }),
              "the account key prefix is three lower-case letters and _");

}  // namespace

std::string_view account_key_prefix() { return kAccountKeyPrefix; }

}  // namespace kavri::server::integration

#include "kavri/server/qlix/built_in_addresses.hpp"

#ifndef KAVRI_QLIX_SERVER_URL
#define KAVRI_QLIX_SERVER_URL "https://pool.kavricode.dev"
#endif
#ifndef KAVRI_VORN_SIGN_IN_URL
#define KAVRI_VORN_SIGN_IN_URL "https://vorn.kavricode.dev"
#endif
#ifndef KAVRI_QLIX_TEST_ADDRESSES
#define KAVRI_QLIX_TEST_ADDRESSES 0
#endif

namespace kavri::server::qlix {

std::string_view built_in_qlix_server() { return KAVRI_QLIX_SERVER_URL; }
std::string_view built_in_vorn_sign_in() { return KAVRI_VORN_SIGN_IN_URL; }
bool test_addresses_allowed() { return KAVRI_QLIX_TEST_ADDRESSES; }

}  // namespace kavri::server::qlix

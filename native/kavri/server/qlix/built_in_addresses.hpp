// The addresses this build was configured with. They live in one small unit of their own, the only one
// compiled with the build's address options, so that the units using them join the server's batches.
#pragma once

#include <string_view>

namespace kavri::server::qlix {

// The account pool server's default base address.
std::string_view built_in_qlix_server();
// The maker's sign-in service's base address.
std::string_view built_in_vorn_sign_in();
// Whether this build lets the environment override these addresses (builds with tests).
bool test_addresses_allowed();

}  // namespace kavri::server::qlix

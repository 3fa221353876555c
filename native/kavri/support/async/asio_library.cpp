// The compiled part of Asio and Beast, built once for the whole program. Every target builds with
// BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION (top-level CMakeLists.txt), so the units
// that include them parse and compile only their templates; the non-template functions live here.
// Asio's TLS part is compiled apart (cmake/asio_ssl.cpp, kavri::asio_ssl) so that only programs using TLS link
// OpenSSL's libssl.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>

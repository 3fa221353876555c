// Asio's compiled TLS part (see native/kavri/support/async/asio_library.cpp): only targets that use
// boost/asio/ssl link kavri::asio_ssl.
#include <boost/asio/ssl/impl/src.hpp>

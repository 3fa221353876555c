// The feed over HTTPS: a certificate is accepted only from an authority the client trusts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <thread>

#include "kavri/host/fetch.hpp"

namespace kavri::host {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;

// Two authorities made with the openssl program, the first of which signs the server's certificate for 127.0.0.1.
void make_certificates(const fs::path& dir) {
  const std::string d = dir.string();
  // `-nodes` leaves the keys unencrypted, so neither openssl nor the TLS context below asks for a
  // passphrase.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1";
  // `set -e` ends the shell at the first command that fails, so the exit status covers them all.
  // The address goes into a subjectAltName because the client connects by IP and checks the
  // certificate against it.
  const std::string script =
      "set -e; cd '" + d + "'; "
      "openssl req -x509" + ec + " -keyout ca.key -out ca.pem -subj '/CN=Kavri Test CA' 2>/dev/null; "
      "openssl req -x509" + ec + " -keyout other.key -out other.pem -subj '/CN=Other Test CA' 2>/dev/null; "
      "openssl req" + ec + " -keyout server.key -out server.csr -subj '/CN=127.0.0.1' 2>/dev/null; "
      "printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext; "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile san.ext "
      "-out server.pem 2>/dev/null";
  ASSERT_EQ(std::system(("bash -c \"" + script + "\"").c_str()), 0);
}

TEST(ReleaseFetchTls, RefusesACertificateFromAnAuthorityItDoesNotTrust) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("kavri-host-tls-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  make_certificates(dir);

  asio::io_context io;
  ssl::context tls(ssl::context::tls_server);
  tls.use_certificate_chain_file((dir / "server.pem").string());
  tls.use_private_key_file((dir / "server.key").string(), ssl::context::pem);
  // Port 0 lets the system pick a free port. The acceptor listens from here on, so a client can
  // connect before the thread reaches `accept`.
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  const std::string url = "https://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/latest.json";
  // One connection for each fetch below: one accepted and two refused. A larger number would leave
  // `join` waiting for a client that never comes.
  constexpr int kFetches = 3;
  std::thread server([&] {
    for (int i = 0; i < kFetches; ++i) {
      tcp::socket socket(io);
      acceptor.accept(socket);
      ssl::stream<tcp::socket&> stream(socket, tls);
      boost::system::error_code error;
      stream.handshake(ssl::stream_base::server, error);
      if (error) continue;  // the client refused us
      asio::streambuf head;
      asio::read_until(stream, head, "\r\n\r\n", error);
      // The length matches "hello", so the client knows the body is whole without a TLS shutdown
      // from the server.
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
      asio::write(stream, asio::buffer(answer), error);
    }
  });

  FetchLimits trusting;
  trusting.ca_file = dir / "ca.pem";
  const auto fetched = fetch_release_bytes(url, trusting);
  // The argument of `value_or` is evaluated even on success, when there is no error to read; the
  // inner condition guards against that.
  EXPECT_EQ(fetched.value_or("failed: " + (fetched ? "" : to_text(fetched.error()))), "hello");

  FetchLimits other;
  other.ca_file = dir / "other.pem";
  // The first limits trust an authority that did not sign the server's certificate; the second
  // fall back to the system's, which do not know the one made a moment ago.
  for (const FetchLimits& limits : {other, FetchLimits{}}) {
    const auto refused = fetch_release_bytes(url, limits);
    ASSERT_FALSE(refused);
    const std::string text = to_text(refused.error());
    EXPECT_TRUE(text.starts_with("http " + url + ": ")) << text;
    // Shows that the certificate was the reason, and not, say, a refused connection.
    EXPECT_NE(text.find("certificate"), std::string::npos) << text;
  }
  // The thread uses the acceptor, the context and `io` by reference, so it has to end before they
  // go out of scope.
  server.join();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kavri::host

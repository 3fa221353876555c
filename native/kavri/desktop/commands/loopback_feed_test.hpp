// A loopback HTTP/1.1 stand-in of the update service, and minisign key pairs and signatures made at run
// time with libsodium, for the updater's tests and benchmarks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace kavri::desktop::testing {

// One thread accepts and answers connections one after the other, a single request each. Tests
// change the routes from their own thread while it runs.
class LoopbackFeed {
 public:
  struct Route {
    std::string status = "200 OK";
    std::string body;
    // When false, no length is announced and the client learns the end of the body only from the
    // closed connection.
    bool content_length = true;
  };

  // The port is left at 0, so the kernel picks a free one and parallel test runs do not collide.
  LoopbackFeed() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    // Reads back the port the kernel chose, which url() needs.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, once the socket listens and port_ is set, because serve() uses the socket at
    // once.
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackFeed() {
    // Set before the shutdown: that makes the blocked accept4 return an error, and the loop then
    // sees the flag and ends, so the join does not hang.
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
  // Adds or replaces the route; the next request for that exact path sees it.
  void set(std::string path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[std::move(path)] = std::move(route);
  }
  int requests() const { return requests_; }

 private:
  void serve() {
    while (!stopping_) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      // Reads up to the blank line that ends the headers. A request body is not read, which is
      // enough for GET.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      ++requests_;
      // For "GET /pkg HTTP/1.1" the first space is at 3, so start is 4; the next space is at 8,
      // which gives the four characters "/pkg".
      const auto start = request.find(' ') + 1;
      const std::string path = request.substr(start, request.find(' ', start) - start);
      Route route{.status = "404 Not Found", .body = "missing"};
      {
        // The route is copied under the lock, so set() can replace it while the old body is still
        // being sent.
        std::lock_guard lock(mutex_);
        if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
      }
      std::string head = "HTTP/1.1 " + route.status + "\r\nConnection: close\r\n";
      if (route.content_length) head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
      head += "\r\n";
      send_all(client, head);
      // A body of 200036 bytes goes out in 13 pieces, the last of 3428 bytes.
      for (std::size_t at = 0; at < route.body.size(); at += 16384)
        send_all(client, std::string_view(route.body).substr(at, 16384));
      ::close(client);
    }
  }
  static void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL keeps a client that
      // hangs up early from ending the process with SIGPIPE.
      const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::thread thread_;
};

inline std::string base64(std::string_view bytes) {
  // The length from libsodium counts the closing NUL: 3 bytes need 4 characters plus 1. The resize
  // below drops it.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A minisign key pair made now: the updater's `pubkey` setting and signatures of its secret half.
struct SigningKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // Every SigningKey has this same id, so a signature by another test key is told apart by the
  // cryptographic check and not by the id.
  std::string id = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

  SigningKey() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk, sk);
  }
  // Base64 twice: the inner layer holds "Ed", the id and the public key (2 + 8 + 32 bytes), the
  // outer one wraps the whole key file.
  std::string setting() const {
    const std::string file = "untrusted comment: minisign public key\n" +
                             base64("Ed" + id + std::string(reinterpret_cast<const char*>(pk), sizeof pk)) + "\n";
    return base64(file);
  }
  std::string sign(std::string_view data, bool prehashed = true) const {
    std::string message(data);
    // A prehashed signature covers the 64-byte BLAKE2b hash of the data and is marked "ED"; the
    // other kind covers the data itself and is marked "Ed".
    if (prehashed) {
      message.assign(crypto_generichash_BYTES_MAX, '\0');
      crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), message.size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    }
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
    const std::string comment = "timestamp:1765000000\tfile:kavri-desktop";
    std::string global(crypto_sign_BYTES, '\0');
    // The second signature covers the first one followed by the comment, which ties the comment to
    // this package.
    const std::string signed_comment = sig + comment;
    crypto_sign_detached(reinterpret_cast<unsigned char*>(global.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(), sk);
    return "untrusted comment: signature from a test key\n" + base64((prehashed ? "ED" : "Ed") + id + sig) +
           "\ntrusted comment: " + comment + "\n" + base64(global) + "\n";
  }
};

}  // namespace kavri::desktop::testing

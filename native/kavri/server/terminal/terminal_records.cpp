#include "kavri/server/terminal/terminal_records.hpp"

#include <string_view>

namespace kavri::server::terminal {

namespace {

struct ValueSink {
  support::Json& out;
  template <class V>
  void value(std::string_view key, const V& v) {
    out[std::string(key)] = v;
  }
  void null(std::string_view key) { out[std::string(key)] = nullptr; }
};

template <class T>
support::Json record_value(const T& record) {
  support::Json out = support::Json::object();
  ValueSink sink{out};
  contracts::write_record_fields(record, describe(std::type_identity<T>{}), sink);
  return out;
}

}  // namespace

support::Json terminal_record_value(const TerminalSummary& summary) { return record_value(summary); }
support::Json terminal_record_value(const TerminalSessionSnapshot& snapshot) { return record_value(snapshot); }

}  // namespace kavri::server::terminal

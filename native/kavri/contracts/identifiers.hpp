// Identifier strings of the domain. The server accepts any text that is not blank after trimming
// Unicode white space and keeps it exactly as sent (no trimming, no UUID or length check).
#pragma once

#include <compare>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "kavri/support/unicode.hpp"

namespace kavri::contracts {

// Refusal of a blank identifier; names the identifier type.
struct IdentifierError {
  std::string_view type_name;
  // "ThreadId must be a non-empty string"
  std::string message() const { return std::string(type_name) + " must be a non-empty string"; }
  bool operator==(const IdentifierError&) const = default;
};

template <class Tag>
class Identifier {
 public:
  static constexpr std::string_view type_name = Tag::name;

  Identifier() = default;

  // Checked construction from outside text.
  static std::expected<Identifier, IdentifierError> make(std::string text) {
    if (support::is_blank(text)) return std::unexpected(IdentifierError{Tag::name});
    return Identifier(std::move(text));
  }
  // Construction from text the system made itself and knows to be non-blank (a fresh UUID).
  static Identifier trusted(std::string text) { return Identifier(std::move(text)); }

  const std::string& str() const& { return text_; }
  std::string&& take() && { return std::move(text_); }
  std::string_view view() const { return text_; }

  friend bool operator==(const Identifier&, const Identifier&) = default;
  friend std::strong_ordering operator<=>(const Identifier& a, const Identifier& b) {
    // byte order, the shorter first on a common prefix
    return a.text_.compare(b.text_) <=> 0;
  }

 private:
  explicit Identifier(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

#define KAVRI_IDENTIFIER(Name)                              \
  struct Name##Tag {                                        \
    static constexpr std::string_view name = #Name;         \
  };                                                        \
  using Name = Identifier<Name##Tag>;

KAVRI_IDENTIFIER(EnvironmentId)
KAVRI_IDENTIFIER(ProjectId)
KAVRI_IDENTIFIER(ThreadId)
KAVRI_IDENTIFIER(TurnId)
KAVRI_IDENTIFIER(MessageId)
KAVRI_IDENTIFIER(EventId)
KAVRI_IDENTIFIER(CommandId)
KAVRI_IDENTIFIER(ProposedPlanId)
KAVRI_IDENTIFIER(ApprovalRequestId)
KAVRI_IDENTIFIER(ProviderItemId)
KAVRI_IDENTIFIER(ProviderInstanceId)
KAVRI_IDENTIFIER(RuntimeTaskId)
KAVRI_IDENTIFIER(CheckpointRef)

#undef KAVRI_IDENTIFIER

// A correlation id is the command id of the command that started the chain.
using CorrelationId = CommandId;

}  // namespace kavri::contracts

template <class Tag>
struct std::hash<kavri::contracts::Identifier<Tag>> {
  std::size_t operator()(const kavri::contracts::Identifier<Tag>& id) const noexcept {
    return std::hash<std::string_view>{}(id.view());
  }
};

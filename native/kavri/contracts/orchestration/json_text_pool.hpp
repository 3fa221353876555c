// Where the texts of values read from JSON are kept while a log is replayed. Each text read from a payload
// (tool output mostly, hundreds of megabytes on a large log) would otherwise be a heap block of its own,
// allocated by the decoding thread: one allocation per text, each in a heap grown a page or two at a time.
// In a pool the texts are copied one after another into large shared blocks; a block is freed once the
// last value whose text lies in it is gone.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

namespace kavri::contracts {

class JsonTextPool {
 public:
  JsonTextPool() = default;
  JsonTextPool(const JsonTextPool&) = delete;
  JsonTextPool& operator=(const JsonTextPool&) = delete;

  // Opens a pool for the calling thread: while it is open, the JSON values this thread reads keep their
  // texts in its blocks (copy_json_value_from_text). Opened scopes nest; a pool may be opened again later,
  // on the same thread or another one (never on two at once), and goes on filling its current block.
  class Open {
   public:
    explicit Open(JsonTextPool& pool) noexcept;
    ~Open();
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

   private:
    JsonTextPool* previous_;
  };

  // The pool open on this thread, if any.
  static JsonTextPool* current() noexcept;

  // A copy of `text` in a block, and the block to keep it alive; nothing for a text too large to share
  // one (it gets a buffer of its own, so that a long-lived large text does not keep a block's other
  // texts from being freed, nor they it).
  std::pair<std::string_view, std::shared_ptr<const char[]>> keep(std::string_view text);

  // A block is a mapping of its own, its pages in place from the start (filling it takes no fault a page),
  // that goes back to the system as a whole when freed.
  static constexpr std::size_t kBlockSize = std::size_t{256} << 10;
  static constexpr std::size_t kLargestShared = kBlockSize / 8;

 private:
  std::shared_ptr<char[]> block_;
  std::size_t used_ = kBlockSize;
};

}  // namespace kavri::contracts

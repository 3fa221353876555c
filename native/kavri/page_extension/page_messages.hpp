#pragma once

// The messages between the desktop shell and the interface's web process extension (page_extension.cpp): the shell
// asks for a collection once the window has rested, and the extension answers once it is done, with a boolean: whether
// it released as under memory pressure (the first rest after the page loaded) rather than only collected.
namespace kavri::page_extension {

inline constexpr char kCollectAtRest[] = "kavri:collect";
inline constexpr char kCollectedAtRest[] = "kavri:collected";

}  // namespace kavri::page_extension

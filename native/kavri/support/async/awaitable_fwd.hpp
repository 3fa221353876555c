// The coroutine types by name only, for headers that declare coroutines without defining or awaiting them:
// including this costs nothing, where Asio's own headers cost seconds in every unit that includes them.
// `Awaitable<T>` is `boost::asio::awaitable<T>`; code that defines, calls, awaits or stores one includes the
// Asio headers it uses itself.
#pragma once

namespace boost::asio {
class any_io_executor;
template <typename T, typename Executor>
class awaitable;
}  // namespace boost::asio

namespace kavri::support::async {

template <class T>
using Awaitable = boost::asio::awaitable<T, boost::asio::any_io_executor>;

}  // namespace kavri::support::async

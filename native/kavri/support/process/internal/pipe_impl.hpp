// The Asio side of PipeReader and PipeWriter, for the spawn code that creates them. No other library includes
// this.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "kavri/support/process/pipe.hpp"

namespace kavri::support::process {

struct PipeReader::Impl {
  Impl(boost::asio::any_io_executor executor, int fd) : stream(std::move(executor), fd) {}
  boost::asio::posix::stream_descriptor stream;
};

struct PipeWriter::Impl {
  Impl(boost::asio::any_io_executor executor, int fd) : stream(std::move(executor), fd) {}
  boost::asio::posix::stream_descriptor stream;
};

}  // namespace kavri::support::process

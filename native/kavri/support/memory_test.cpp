#include "kavri/support/memory.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kavri/support/testing/resident_pages.hpp"

namespace kavri::support {
namespace {

// A file mapped read-only as a program's own data is: its pages come back whole after they are dropped.
TEST(ReleaseMappedPages, DropsTheWholePagesOfAMappedFileAndTheyReadTheSameAfter) {
  const long page = ::sysconf(_SC_PAGESIZE);
  char name[] = "/tmp/kavri-mapped-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::unlink(name);
  std::string content(static_cast<std::size_t>(page) * 8, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  void* mapped = ::mmap(nullptr, content.size(), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  const auto* bytes = static_cast<const std::uint8_t*>(mapped);
  const std::span<const std::uint8_t> all(bytes, content.size());
  std::size_t sum = 0;
  for (std::size_t i = 0; i < all.size(); i += static_cast<std::size_t>(page)) sum += all[i];
  EXPECT_GT(sum, 0u);
  ASSERT_EQ(testing::resident_pages(all), 8u);

  // A range that starts and ends inside pages: the two pages it shares stay.
  release_mapped_pages(all.subspan(static_cast<std::size_t>(page) / 2, static_cast<std::size_t>(page) * 7));
  EXPECT_EQ(testing::resident_pages(all), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), all.size()), content);
  EXPECT_EQ(testing::resident_pages(all), 8u);

  EXPECT_TRUE(in_read_only_file_mapping(all));
  release_mapped_pages(all.subspan(1, 10));  // inside one page: nothing
  EXPECT_EQ(testing::resident_pages(all), 8u);
  release_mapped_pages(all);
  EXPECT_EQ(testing::resident_pages(all), 0u);
  ::munmap(mapped, content.size());
}

// Pages of the heap or of a writable mapping hold the only copy of their data: they are never given back this way.
TEST(ReleaseMappedPages, OnlyReadOnlyFileMappingsQualify) {
  static const std::uint8_t program_data[] = {1, 2, 3, 4};
  EXPECT_TRUE(in_read_only_file_mapping(program_data));
  std::vector<std::uint8_t> heap(1 << 20, 7);
  EXPECT_FALSE(in_read_only_file_mapping(heap));
  const long page = ::sysconf(_SC_PAGESIZE);
  void* anonymous = ::mmap(nullptr, static_cast<std::size_t>(page) * 2, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(anonymous, MAP_FAILED);
  EXPECT_FALSE(in_read_only_file_mapping({static_cast<const std::uint8_t*>(anonymous), static_cast<std::size_t>(page) * 2}));
  ::munmap(anonymous, static_cast<std::size_t>(page) * 2);
  EXPECT_FALSE(in_read_only_file_mapping({}));
}

}  // namespace
}  // namespace kavri::support

#pragma once

#include <string>

// While a ListingFailure lives, the listing of one folder fails part way, as a disk that fails
// mid-read would: readdir gives `entries` of its entries ("." and ".." aside), then null with errno
// `code`. The folder is
// known by what it is (device and inode), whatever path the code lists it by; every other folder is
// listed as usual.
//
// The programs that link tests/support/ListingFailure.cpp open and read folders through an opendir
// and a readdir of their own, found before the C library's, which hand every call to the next
// definition: the C library's, or in the sanitizer builds the sanitizer runtime's. One at a time.
namespace test_listing {

class ListingFailure {
 public:
  ListingFailure(const std::string& folder, int code, int entries = 1);
  ~ListingFailure();
  ListingFailure(const ListingFailure&) = delete;
  ListingFailure& operator=(const ListingFailure&) = delete;

  // How many listings of the folder it made fail.
  int Failed() const;
};

}  // namespace test_listing

// Keeps the library non-empty until its first real unit lands.
namespace network { int kLibraryAnchor = 0; }

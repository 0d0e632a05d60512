// Keeps the library non-empty until its first real unit lands.
namespace core { int kLibraryAnchor = 0; }

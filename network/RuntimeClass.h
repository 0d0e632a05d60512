#pragma once

// Run-time class record of the network elements: the class name and the object size, the two facts
// the rest of the system asks of an element's class (dynamic creation is not needed by the engine).
struct CRuntimeClass {
  const char* className;
  int objectSize;
};

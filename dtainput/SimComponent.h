#pragma once

// Kind codes of the objects that take part in the mesoscopic simulation.
enum SimComponentKind : int {
  SIM_INCIDENT = 0,
  SIM_LANE = 1,
  SIM_LANE_GROUP = 2,
  SIM_LINK = 3,
  SIM_LOADER = 4,
  SIM_NODE = 5,
  SIM_MOE_STORE = 6,
  SIM_SEGMENT = 7,
  SIM_SENSOR = 8,
  SIM_PACKET = 9,
};

// The id of a component that has none yet; never an element id (the network's ids stay below
// 800,000 per kind).
inline constexpr int SIM_ID_UNSET = 9000000;

// Base of every simulation object with an identity: a kind code and an id. Lists and maps of the
// simulator compare and copy components through these operations without knowing their kind.
// Ids are unique within a kind only.
class CSimComponent {
 public:
  virtual ~CSimComponent() = default;

  virtual int GetId() const { return Id; }
  virtual void SetId(const int& id) { Id = id; }
  // Copies the kind and the id of `other`, nothing else: a lane that copies from a link reports
  // the link's kind afterwards.
  virtual CSimComponent& CopyFrom(const CSimComponent& other) {
    Kind = other.Kind;
    Id = other.Id;
    return *this;
  }
  // The ids alone are compared, not the kinds.
  virtual bool IsSameId(const CSimComponent& other) const { return Id == other.Id; }
  // Hooks no kind uses.
  virtual void Notify(int /*what*/) {}
  virtual void Refresh() {}
  // Only the lane has counters to reset.
  virtual void ResetCounters() {}

  int GetKind() const { return Kind; }

  int Kind = -1;  // written by every derived constructor
  int Id = SIM_ID_UNSET;

 protected:
  explicit CSimComponent(int kind) : Kind(kind) {}
  CSimComponent(const CSimComponent&) = default;
  CSimComponent& operator=(const CSimComponent&) = default;
};

// A non-owning reference from one component to another; copying copies the reference.
template <class T>
class CSimRef {
 public:
  constexpr CSimRef() = default;
  constexpr CSimRef(T* component) : ptr_(component) {}  // NOLINT: a reference stands for its pointer

  constexpr T* Get() const { return ptr_; }
  constexpr T* operator->() const { return ptr_; }
  constexpr T& operator*() const { return *ptr_; }
  constexpr bool IsEmpty() const { return ptr_ == nullptr; }
  constexpr explicit operator bool() const { return ptr_ != nullptr; }
  constexpr void Reset() { ptr_ = nullptr; }
  friend constexpr bool operator==(const CSimRef& a, const CSimRef& b) { return a.ptr_ == b.ptr_; }

 private:
  T* ptr_ = nullptr;
};

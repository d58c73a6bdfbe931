// IReference: the root of the in-house interfaces. It carries only a virtual
// destructor, so that an object of any class derived from it can be destroyed
// through a pointer to it. It has no state and no thread rules of its own.
#ifndef CONNECTOR_IREFERENCE_H
#define CONNECTOR_IREFERENCE_H

namespace quenz {
namespace iface {

/// The root of the in-house interfaces: a virtual destructor and nothing
/// else, so that an object of any class derived from it can be destroyed
/// through a pointer to it. It has no state and no thread rules of its own.
struct IReference {
  /// Pure, so that IReference itself cannot be instantiated, and defined, since
  /// the destructor of every derived class runs it.
  virtual ~IReference() = 0;
};

inline IReference::~IReference() {}

}  // namespace iface
}  // namespace quenz

#endif  // CONNECTOR_IREFERENCE_H

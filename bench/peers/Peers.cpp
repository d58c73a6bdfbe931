/*
 * Provides fetch, lookup, signal and record references for the benchmarks to call. The limit and
 * floor fetches read one static slot without a lock, so a store must not overlap them. The locator
 * guards its map with a reader-writer lock, while the signal and the record share no state with
 * either.
 */
#include "peers/Peers.h"

#include <boost/signals2/signal.hpp>
#include <utility>

namespace bench {
namespace {

std::shared_ptr<IPowerServer> limitSlot;

// The same table the error record converts through, with the same lookup.
const std::map<quenz::iface::vexa::ErrorType, int> plainTable = {
    {quenz::iface::vexa::ERROR_TYPE_ERROR, 3},
    {quenz::iface::vexa::ERROR_TYPE_FATAL, 4},
    {quenz::iface::vexa::ERROR_TYPE_WARNING, 2},
    {quenz::iface::vexa::ERROR_TYPE_INFO, 1},
    {quenz::iface::vexa::ERROR_TYPE_NONE, 0}};

// A type absent from the table gives 0, the same result as ERROR_TYPE_NONE.
int convert(quenz::iface::vexa::ErrorType type) {
  const auto entry = plainTable.find(type);
  return entry == plainTable.end() ? 0 : entry->second;
}

}  // namespace

void limitStore(std::shared_ptr<IPowerServer> handle) { limitSlot = std::move(handle); }
std::shared_ptr<IPowerServer> limitFetch() { return limitSlot; }
// The reference names the slot itself, so a later limitStore changes what the caller sees through
// it.
const std::shared_ptr<IPowerServer>& floorFetch() { return limitSlot; }

void Locator::putErased(std::type_index type, std::shared_ptr<void> handle) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  services_[type] = std::move(handle);
}

std::shared_ptr<void> Locator::find(std::type_index type) const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  const auto entry = services_.find(type);
  // The handle is copied before the lock is released, so a later putErased cannot invalidate it;
  // an unknown type gives null.
  return entry == services_.end() ? nullptr : entry->second;
}

Locator& locator() {
  static Locator instance;
  return instance;
}

struct TrackedSignal::Impl {
  boost::signals2::signal<void(const std::vector<std::string>&)> signal;
};

TrackedSignal::TrackedSignal() : impl_(new Impl) {}
// Defined where Impl is complete, as unique_ptr needs in order to delete it.
TrackedSignal::~TrackedSignal() = default;

void TrackedSignal::connect(const ClientHandle& client) {
  using Slot = boost::signals2::signal<void(const std::vector<std::string>&)>::slot_type;
  // The slot captures a plain pointer because a captured handle would keep the client alive;
  // track_foreign holds the client during each call and disconnects the slot once the client has
  // expired.
  IConfigClient* target = client.get();
  impl_->signal.connect(Slot([target](const std::vector<std::string>& keys) {
                          target->configurationChanged(keys);
                        }).track_foreign(client));
}

void TrackedSignal::notify(const std::vector<std::string>& changedKeys) {
  impl_->signal(changedKeys);
}

PlainRecord::PlainRecord(quenz::iface::vexa::Error error)
    : type(convert(error.getType())),
      code(error.getCode()),
      message(error.getMessage()),
      mri(error.getMri()) {}
PlainRecord::PlainRecord(const PlainRecord& other) = default;
PlainRecord::PlainRecord(PlainRecord&& other) noexcept = default;
PlainRecord& PlainRecord::operator=(const PlainRecord& other) = default;
PlainRecord& PlainRecord::operator=(PlainRecord&& other) noexcept = default;
PlainRecord::~PlainRecord() = default;

}  // namespace bench

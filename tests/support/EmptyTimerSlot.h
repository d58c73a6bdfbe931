// A base for the fixtures of tests that script the time-service factory:
// each test starts and ends with an empty timer slot and a factory reset
// (answering with an empty handle, keeping no reference, holding no call).
#ifndef CONNECTOR_TESTS_EMPTYTIMERSLOT_H
#define CONNECTOR_TESTS_EMPTYTIMERSLOT_H

#include <gtest/gtest.h>

#include "ScriptedTimeServiceFactory.h"
#include "connector/Connector.h"

namespace connector_test {

template <class Base = ::testing::Test>
class EmptyTimerSlot : public Base {
 protected:
  void SetUp() override {
    quenz::soltra::tavi::Connector::setTimer(nullptr);
    ScriptedTimeServiceFactory::reset();
  }
  void TearDown() override {
    // The factory first: a handle still in the slot may call it from its
    // destructor. Then again, to forget what that call left.
    ScriptedTimeServiceFactory::reset();
    quenz::soltra::tavi::Connector::setTimer(nullptr);
    ScriptedTimeServiceFactory::reset();
  }
};

}  // namespace connector_test

#endif  // CONNECTOR_TESTS_EMPTYTIMERSLOT_H

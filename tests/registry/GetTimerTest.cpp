#include <gtest/gtest.h>

#include <memory>

#include "ScriptedTimeServiceFactory.h"
#include "ServiceStubs.h"
#include "connector/Connector.h"

using namespace connector_test;
using quenz::soltra::tavi::Connector;

class GetTimer : public ::testing::Test {
 protected:
  void TearDown() override {
    Connector::setTimer(nullptr);
    ScriptedTimeServiceFactory::reset();
  }
};

TEST_F(GetTimer, AsksTheFactoryOnceAndKeepsItsObject) {
  auto service = std::make_shared<StubTimeService>();
  ScriptedTimeServiceFactory::returnHandle(service);
  EXPECT_EQ(Connector::getTimer().get(), service.get());
  EXPECT_EQ(Connector::getTimer().get(), service.get());
  EXPECT_EQ(ScriptedTimeServiceFactory::calls(), 1);
}

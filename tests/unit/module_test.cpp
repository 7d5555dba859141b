// Placing modules in the order and expanding the runs of their tables: what the aggregates are
// made of, and each mistake a module can make stopping with a message that names it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/module.hpp"

namespace {

using zk::DefKind;
using zk::Definition;
using zk::Module;

// A source module 甲 of a function, a constant, a name and a copy, in a fixture's own cells.
struct Modules {
  Value f, c, copy;
  Module 甲{"测试/甲", false, &Zelk程序退出续延};
  Module 乙{"测试/乙", false, &Zelk程序退出续延};
  Modules() {
    甲.add(Definition{"函", &f, DefKind::Function, {}, &Zelk程序退出续延, nullptr});
    甲.add(Definition{"常", &c, DefKind::Const, zk::integer(7), nullptr, nullptr});
    甲.add_names({"名"});
    甲.add(Definition{"抄", &copy, DefKind::Copy, {}, nullptr, &f});
  }
  std::vector<Module*> place(std::vector<const char*> order) {
    return zk::place_modules(order.data(), int(order.size()), {&甲, &乙});
  }
};

std::string sorts(const Module& m) {
  std::string s;
  const char* names[] = {"名", "常", "函", "抄", "算"};
  for (size_t i = 0; i < m.ndefs; i++)
    s += std::string(i ? " " : "") + m.defs[i].name + ":" + names[int(m.defs[i].kind)];
  return s;
}

TEST(Modules, RunsExpandIntoTheSourcesDefinitions) {
  Modules t;
  t.乙.add(zk::Run{&t.甲, "常", "名", zk::Run::Reexport});
  t.乙.add(zk::Run{&t.甲, nullptr, "名", zk::Run::Again});
  std::vector<Module*> places = t.place({"测试/甲", "测试/乙"});
  ASSERT_EQ(places.size(), 4u);
  EXPECT_EQ(places[1], &t.甲);
  EXPECT_EQ(places[2], &t.乙);
  EXPECT_EQ(sorts(t.乙), "常:抄 名:抄 函:函 常:常 名:名");
  // Re-exports copy the source's cells; a function declared again keeps its code and source.
  EXPECT_EQ(t.乙.defs[0].from, &t.c);
  EXPECT_EQ(t.乙.defs[2].code, &Zelk程序退出续延);
  EXPECT_EQ(t.乙.defs[2].from, &t.f);
  EXPECT_NE(t.乙.defs[2].cell, &t.f);
  EXPECT_EQ(t.乙.defs[3].constant.payload, 7u);
}

TEST(Modules, ARepeatKeepsEachSort) {
  Modules t;
  t.乙.add(zk::Run{&t.甲, nullptr, nullptr, zk::Run::Repeat});
  t.place({"测试/甲", "测试/乙"});
  EXPECT_EQ(sorts(t.乙), "函:函 常:常 名:名 抄:抄");
  EXPECT_EQ(t.乙.defs[3].from, &t.copy);
}

TEST(ModulesDeathTest, MistakesStopWithTheirNames) {
  struct Case {
    const char* what;
    zk::Run run;
    std::vector<const char*> order;
    const char* message;
  };
  const Case cases[] = {
      {"a name the source lacks", {nullptr, "无", nullptr, zk::Run::Reexport}, {"测试/甲", "测试/乙"},
       "再出的定义不在其模块中：测试/甲：无"},
      {"a run named backwards", {nullptr, "名", "常", zk::Run::Reexport}, {"测试/甲", "测试/乙"},
       "再出的定义次序颠倒：测试/甲：名"},
      {"a copy declared again", {nullptr, "抄", "抄", zk::Run::Again}, {"测试/甲", "测试/乙"},
       "只有函数与常量可以再声明：测试/甲：抄"},
      {"a source placed later", {nullptr, nullptr, nullptr, zk::Run::Reexport}, {"测试/乙", "测试/甲"},
       "再出的模块在其后才初始化：测试/乙：测试/甲"},
      {"a path out of the order", {nullptr, nullptr, nullptr, zk::Run::Reexport}, {"测试/甲"},
       "模块不在初始化次序表中：测试/乙\n库模块须列入 标准库/初始化次序.cpp 的次序表；自己的程序（make program）用 ZK_PROGRAM"},
      {"a path placed twice", {nullptr, nullptr, nullptr, zk::Run::Reexport}, {"测试/甲", "测试/乙"}, "模块重复登记：测试/甲"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto place = [&c] {
      Modules t;
      zk::Run r = c.run;
      r.source = &t.甲;
      t.乙.add(r);
      Module again{"测试/甲", false, &Zelk程序退出续延};
      std::vector<Module*> ms{&t.甲, &t.乙};
      if (std::string(c.message).find("重复") != std::string::npos) ms.push_back(&again);
      zk::place_modules(c.order.data(), int(c.order.size()), ms);
    };
    EXPECT_DEATH(place(), c.message);
  }
}

}  // namespace

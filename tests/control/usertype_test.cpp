// User types: TYPE and EXTENDS, members, instances, NEW, IS A and TYPEOF$.
#include <gtest/gtest.h>

#include <string>

#include "kernel/src/segment.h"
#include "kernel/src/usertype.h"
#include "kernel/src/zd.h"
#include "tests/support/basic_harness.h"

namespace {

const char *types =
    "10 TYPE Base\n20 INTEGER Id\n30 DIM Name$[12]\n40 END TYPE\n"
    "50 TYPE Derived EXTENDS Base\n60 REAL Amount\n70 DIM Tab(3)\n80 END TYPE\n";  // Tab: an array member

// Id and Name$ come from Base and are reached through a Derived instance. K is 7 + (2.5 + 6.5) =
// 16. IS A holds for the instance's own type and for its base, but not the other way round: B, a
// plain Base, is no Derived, so C is 0.
TEST(UserTypes, MembersInstancesAndInheritance) {
  BasicProgram r;
  ASSERT_EQ(r.enter(std::string(types) +
                    "100 NEW D AS Derived\n110 D.Id=7\n120 D.Name$=\"SEVEN\"\n130 D.Amount=2.5\n"
                    "140 D.Amount=D.Amount+6.5\n150 K=D.Id+D.Amount\n160 N$=D.Name$\n170 T$=TYPEOF$(D)\n"
                    "180 A=D IS A Base\n190 NEW B AS Base\n200 C=B IS A Derived\n210 E=D IS A Derived\n"
                    "220 END\n"),
            "");
  r.run();
  ASSERT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.num("K"), 16);
  EXPECT_EQ(r.str("N$"), "SEVEN");
  EXPECT_EQ(r.str("T$"), "Derived");
  EXPECT_EQ(r.num("A"), 1);
  EXPECT_EQ(r.num("C"), 0);
  EXPECT_EQ(r.num("E"), 1);
}

// A program and the error its run must end with.
struct Case {
  const char *name;
  const char *program;
  int error;
};

// Shared by two tables, error_cases and array_error_cases, which are instantiated under different
// prefixes.
class TypeErrors : public ::testing::TestWithParam<Case> {};

TEST_P(TypeErrors, Raise) {
  BasicProgram r;
  // The text must be accepted when entered; the errors in these tables are expected from the run,
  // not from the parser.
  ASSERT_EQ(r.enter(GetParam().program), "");
  r.run();
  EXPECT_EQ(r.error(), GetParam().error) << r.message();
}

// Codes by cause: 900 unknown type name, 901 TYPE inside TYPE, 902 other statement inside TYPE,
// 903 type that is empty or not ended, 904 member name used twice (inherited names count), 905 no
// such member, 12 name already in use, 13 TYPEOF$ without an instance. EmptyType and
// DuplicateMember create no instance, so a declaration is checked even when nothing uses it.
const Case error_cases[] = {
    {"DuplicateInheritedMember", "10 TYPE A\n20 INTEGER X\n30 END TYPE\n40 TYPE B EXTENDS A\n50 REAL X\n60 END TYPE\n"
     "70 NEW V AS B\n80 END\n", 904},
    {"DuplicateMember", "10 TYPE A\n20 INTEGER X\n30 REAL X\n40 END TYPE\n50 END\n", 904},
    {"NewTwice", "10 TYPE A\n20 INTEGER X\n30 END TYPE\n40 NEW V AS A\n50 NEW V AS A\n60 END\n", 12},
    {"NewUnknownType", "10 NEW V AS Unknown\n20 END\n", 900},
    {"UndefinedBase", "10 TYPE B EXTENDS Missing\n20 INTEGER X\n30 END TYPE\n40 NEW V AS B\n50 END\n", 900},
    {"TypeofWithoutInstance", "10 TYPE A\n20 INTEGER X\n30 END TYPE\n40 DIM V AS A\n50 T$=TYPEOF$(W)\n60 END\n", 13},
    {"NoSuchMember", "10 TYPE A\n20 INTEGER X\n30 END TYPE\n40 NEW V AS A\n50 V.Y=1\n60 END\n", 905},
    {"EmptyType", "10 TYPE A\n20 END TYPE\n30 END\n", 903},
    {"NestedType", "10 TYPE A\n20 TYPE B\n30 END TYPE\n40 END TYPE\n50 END\n", 901},
    {"StatementInType", "10 TYPE A\n20 N=1\n30 END TYPE\n40 END\n", 902},
    {"TypeWithoutEnd", "10 TYPE A\n20 INTEGER X\n", 903},
    {"TypeTwice", "10 TYPE A\n20 INTEGER X\n30 END TYPE\n40 TYPE A\n50 INTEGER Y\n60 END TYPE\n70 END\n", 12},
    {"IsAUnknownType", "10 TYPE A\n20 INTEGER X\n30 END TYPE\n40 NEW V AS A\n50 K=V IS A Nope\n60 END\n", 900},
};

// The row name becomes the last part of the test name, so it must be unique within its table and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Types, TypeErrors, ::testing::ValuesIn(error_cases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

TEST(UserTypes, DeclaredInstanceAndCopy) {
  BasicProgram r;
  ASSERT_EQ(r.enter("10 TYPE P\n20 REAL X,Y\n30 END TYPE\n40 DIM A AS P\n50 A.X=3\n60 NEW B=A\n70 A.X=4\n"
                    "80 V=B.X\n90 W=A.X\n100 END\n"),
            "");
  r.run();
  ASSERT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.num("V"), 3);
  EXPECT_EQ(r.num("W"), 4);
}

TEST(UserTypes, ArraysOfInstances) {
  // Each element is laid out as an instance; members of elements, array
  // members of elements, TYPEOF$ and IS A of an element.
  BasicProgram r;
  // S is 10+20+30=60 and T is 3*10+1=31. X(2).Tab(3) is never assigned; it must read 0 although
  // X(3).Tab(3) holds 3, which would show up if elements shared their array member.
  ASSERT_EQ(r.enter(std::string(types) +
                    "100 DIM X(1:3) AS Derived\n110 FOR I=1 TO 3\n120 X(I).Id=I*10\n130 X(I).Tab(I)=I\n"
                    "140 NEXT I\n150 X(2).Name$=\"TWO\"\n160 S=X(1).Id+X(2).Id+X(3).Id\n"
                    "170 T=X(3).Tab(3)*10+X(1).Tab(1)\n180 N$=X(2).Name$\n190 K=X(2) IS A Base\n"
                    "200 T$=TYPEOF$(X(3))\n210 Z=X(2).Tab(3)\n220 END\n"),
            "");
  r.run();
  ASSERT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.num("S"), 60);
  EXPECT_EQ(r.num("T"), 31);
  EXPECT_EQ(r.str("N$"), "TWO");
  EXPECT_EQ(r.num("K"), 1);
  EXPECT_EQ(r.str("T$"), "Derived");
  EXPECT_EQ(r.num("Z"), 0);  // each element has members of its own
}

TEST(UserTypes, ArrayMembers) {
  BasicProgram r;
  // S is 4+16+7=27. W$(2) starts as a copy of W$(1), "ABCDE", and has characters 2 and 3 replaced,
  // giving "AXYDE". A$ is then taken from W$(1), so "BCD" also shows that the change did not reach
  // the first element.
  ASSERT_EQ(r.enter("10 TYPE R\n20 DIM V(1:4),W$(2)[5]\n30 INTEGER C(2,2)\n40 END TYPE\n50 DIM D AS R\n"
                    "60 FOR I=1 TO 4\n70 D.V(I)=I*I\n80 NEXT I\n90 D.W$(1)=\"ABCDE\"\n100 D.W$(2)=D.W$(1)\n105 D.W$(2)[2,3]=\"XY\"\n"
                    "110 D.C(1,2)=7\n120 S=D.V(2)+D.V(4)+D.C(1,2)\n130 A$=D.W$(1)[2,4]\n140 B$=D.W$(2)\n"
                    "150 END\n"),
            "");
  r.run();
  ASSERT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.num("S"), 27);
  EXPECT_EQ(r.str("A$"), "BCD");
  EXPECT_EQ(r.str("B$"), "AXYDE");
}

// The given bound is itself a valid subscript: with DIM V(3), V(4) is the first one too high and
// raises 17. Error 16 covers a wrong number of subscripts, including none at all as in V.X, and
// also bounds in the wrong order.
const Case array_error_cases[] = {
    {"ElementOutOfRange", "10 TYPE A\n20 INTEGER X\n30 END TYPE\n40 DIM V(3) AS A\n50 V(4).X=1\n60 END\n", 17},
    {"ElementSubscriptCount", "10 TYPE A\n20 INTEGER X\n30 END TYPE\n40 DIM V(3) AS A\n50 V(1,1).X=1\n60 END\n", 16},
    {"ArrayAsInstance", "10 TYPE A\n20 INTEGER X\n30 END TYPE\n40 DIM V(3) AS A\n50 V.X=1\n60 END\n", 16},
    {"NewOnArray", "10 TYPE A\n20 INTEGER X\n30 END TYPE\n40 DIM V(3) AS A\n50 NEW V AS A\n60 END\n", 12},
    {"MemberOutOfRange", "10 TYPE A\n20 DIM T(2)\n30 END TYPE\n40 NEW V AS A\n50 V.T(3)=1\n60 END\n", 17},
    {"BadArrayBounds", "10 TYPE A\n20 INTEGER X\n30 END TYPE\n40 DIM V(3:1) AS A\n50 END\n", 16},
    {"UndefinedArrayType", "10 DIM V(3) AS Missing\n20 END\n", 900},
};

// A second instantiation of TypeErrors; the prefix Arrays keeps its tests apart from those under
// Types.
INSTANTIATE_TEST_SUITE_P(Arrays, TypeErrors, ::testing::ValuesIn(array_error_cases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

TEST(UserTypes, ComArrayOfInstancesCarriedAcrossProgramChange) {
  BasicProgram r;
  const char *type = "10 TYPE P\n20 INTEGER N\n30 DIM S$[4]\n40 END TYPE\n";
  ASSERT_EQ(r.enter(std::string(type) + "50 COM X(2) AS P,Y\n60 X(1).N=5\n70 X(2).S$=\"KEEP\"\n80 Y=3\n90 END\n"),
            "");
  r.run();
  ASSERT_EQ(r.error(), 0) << r.message();
  // These two calls clear the way for the next program, and run_after_load then takes the place of
  // run. Both are needed for the COM values of the first program to be seen by the second.
  sys_call(TC_SCRATCHP_LOAD);
  zd__new_segment();
  // The same layout with other bounds keeps the values, element by element
  // (X(0..2) becomes Z(1..3)).
  ASSERT_EQ(r.enter(std::string(type) + "50 COM Z(1:3) AS P,Q\n60 A=Z(2).N\n70 B$=Z(3).S$\n80 END\n"), "");
  r.run_after_load();
  ASSERT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.num("A"), 5);
  EXPECT_EQ(r.str("B$"), "KEEP");
  EXPECT_EQ(r.num("Q"), 3);
  sys_call(TC_SCRATCHP_LOAD);
  zd__new_segment();
  // Another member layout: the old COM area is given up.
  ASSERT_EQ(r.enter("10 TYPE P\n20 REAL N\n30 DIM S$[4]\n40 END TYPE\n50 COM Z(1:3) AS P,Q\n60 A=Z(2).N\n"
                    "70 END\n"),
            "");
  r.run_after_load();
  ASSERT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.num("A"), 0);
  EXPECT_EQ(r.num("Q"), 0);
}

TEST(UserTypes, MemberHashCollisions) {
  // Names whose hashes fall into the same bucket are all found.
  EXPECT_EQ(member_hash("A"), member_hash("Q"));  // 'A' & 15 == 'Q' & 15
  BasicProgram r;
  // If both names led to the same member, V.Q=2 would overwrite V.A and S would be 22 instead of
  // 12.
  ASSERT_EQ(r.enter("10 TYPE H\n20 INTEGER A,Q\n30 END TYPE\n40 NEW V AS H\n50 V.A=1\n60 V.Q=2\n"
                    "70 S=V.A*10+V.Q\n80 END\n"),
            "");
  r.run();
  ASSERT_EQ(r.error(), 0) << r.message();
  EXPECT_EQ(r.num("S"), 12);
}

TEST(UserTypes, ClassesAreFreedWithTheLevel) {
  BasicProgram r;
  // The type is declared inside the SUB, so it belongs to that call level and not to the main
  // program.
  ASSERT_EQ(r.enter("10 CALL S\n20 END\n100 SUB S\n110 TYPE Local\n120 INTEGER X\n130 END TYPE\n"
                    "140 NEW V AS Local\n150 V.X=1\n160 SUBEND\n"),
            "");
  r.run();
  EXPECT_EQ(r.error(), 0) << r.message();
  // The main program declares no type of its own, so once SUBEND has ended the level the list must
  // be empty.
  EXPECT_EQ(zd.classes, nullptr);
}

}  // namespace

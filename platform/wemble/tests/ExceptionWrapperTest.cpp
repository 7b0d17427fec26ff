/*
 * Checks exception_wrapper, which holds an exception either as a std::exception_ptr or as an
 * object made in place, and demangle, which turns type names into readable text. The tests take an
 * empty holder, a captured exception, a type outside std::exception, and copies and moves, and
 * rethrow to see that the original type comes back.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "wemble/Demangle.h"
#include "wemble/ExceptionWrapper.h"

namespace wemble {
namespace {

// Does not derive from std::exception, so there is no what() to read from it.
struct NotStandard {
  int code;
};

// Throws a copy of `ex` and returns the pointer captured in the handler; that pointer keeps the
// exception alive after the handler ends.
template <class E>
std::exception_ptr thrown(E ex) {
  try {
    throw ex;
  } catch (...) {
    return std::current_exception();
  }
}

TEST(ExceptionWrapperTest, EmptyHolder) {
  exception_wrapper empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty.class_name(), "");
  EXPECT_EQ(empty.what(), "");
  EXPECT_EQ(empty.get_exception(), nullptr);
  EXPECT_EQ(empty.to_exception_ptr(), nullptr);
  EXPECT_FALSE(exception_wrapper(std::exception_ptr()));
  // With nothing to rethrow, throwing from an empty holder is itself an error.
  EXPECT_THROW(empty.throw_exception(), std::logic_error);
}

TEST(ExceptionWrapperTest, OverExceptionPtrNamesAndRethrows) {
  exception_wrapper ew(thrown(std::out_of_range("index 3")));
  ASSERT_TRUE(ew);
  EXPECT_TRUE(ew.has_exception_ptr());
  EXPECT_EQ(ew.class_name(), "std::out_of_range");
  EXPECT_EQ(ew.what(), "std::out_of_range: index 3");
  EXPECT_TRUE(ew.is_compatible_with<std::logic_error>());
  EXPECT_FALSE(ew.is_compatible_with<std::runtime_error>());
  ASSERT_NE(ew.get_exception<std::out_of_range>(), nullptr);
  EXPECT_THROW(ew.throw_exception(), std::out_of_range);
}

TEST(ExceptionWrapperTest, UnknownForNonStandardExceptions) {
  exception_wrapper ew(thrown(NotStandard{9}));
  EXPECT_TRUE(ew);
  EXPECT_EQ(ew.type(), typeid(exception_wrapper::Unknown));
  EXPECT_EQ(ew.get_exception(), nullptr);
  EXPECT_EQ(ew.class_name(), "<unknown exception>");
  EXPECT_EQ(ew.what(), "<unknown exception>");
  int code = 0;
  // The object is still reachable by naming its exact type, although type() reports Unknown and
  // get_exception() gives null.
  EXPECT_TRUE(ew.with_exception<NotStandard>([&](const NotStandard& e) { code = e.code; }));
  EXPECT_EQ(code, 9);
  EXPECT_THROW(ew.throw_exception(), NotStandard);
}

TEST(ExceptionWrapperTest, InPlaceHolderSharesOnCopyAndEmptiesOnMove) {
  exception_wrapper ew = make_exception_wrapper<std::runtime_error>("disk full");
  EXPECT_FALSE(ew.has_exception_ptr());
  EXPECT_EQ(ew.what(), "std::runtime_error: disk full");

  exception_wrapper copy = ew;
  // Equal addresses show that both holders refer to one exception object.
  EXPECT_EQ(copy.get_exception(), ew.get_exception());

  exception_wrapper moved = std::move(ew);
  EXPECT_FALSE(ew);  // NOLINT: moved-from holders are empty
  EXPECT_EQ(moved.get_exception(), copy.get_exception());

  // Made on request, since the holder was built without one.
  std::exception_ptr ptr = moved.to_exception_ptr();
  try {
    std::rethrow_exception(ptr);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
  EXPECT_THROW(moved.throw_exception(), std::runtime_error);

  exception_wrapper odd = make_exception_wrapper<NotStandard>(NotStandard{4});
  EXPECT_EQ(odd.get_exception(), nullptr);
  EXPECT_THROW(odd.throw_exception(), NotStandard);
}

TEST(ExceptionWrapperTest, DemanglesTypeNames) {
  EXPECT_EQ(demangle(typeid(std::string)),
            "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >");
  // Text that is not a mangled name comes back unchanged.
  EXPECT_EQ(demangle("not a mangled name"), "not a mangled name");
  EXPECT_EQ(demangle(typeid(exception_wrapper::Unknown)), "wemble::exception_wrapper::Unknown");
}

}  // namespace
}  // namespace wemble

/*
 * Tests the compact value types that Clip is built from, checking that each behaves like the
 * std::optional it stands in for. OptionalInt64 gives up the lowest int64 to mean absence, so its
 * test also covers what becomes of that value when it is stored. Boxed copies are checked to be
 * deep. SharedName is tested with NameTable, which interns names so equal texts share storage and
 * starts over once it holds kMaxNames. The last test copies a whole Clip and changes the copy
 * field by field to show the original keeps its values.
 */
#include "core/compact.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/model.h"

namespace tavo {
namespace {

TEST(OptionalInt64, BehavesAsAnOptionalAndKeepsTheLowestValuePresent) {
  OptionalInt64 none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none, std::nullopt);
  EXPECT_EQ(std::optional<std::int64_t>(none), std::nullopt);
  EXPECT_EQ(none.value_or(7), 7);
  EXPECT_THROW((void)none.value(), std::bad_optional_access);

  // Zero, a negative value and the maximum are all kept as values; only the minimum is reserved.
  for (const std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::max()}) {
    const OptionalInt64 some = v;
    EXPECT_TRUE(some.has_value());
    EXPECT_EQ(*some, v);
    EXPECT_EQ(some, std::optional<std::int64_t>(v));
    EXPECT_NE(some, none);
  }
  // The lowest value marks absence: given as a value it stays a value, the
  // one above it.
  const OptionalInt64 lowest = std::numeric_limits<std::int64_t>::min();
  EXPECT_TRUE(lowest.has_value());
  EXPECT_EQ(*lowest, std::numeric_limits<std::int64_t>::min() + 1);
}

TEST(Boxed, CopiesAreDeepAndAbsenceCompares) {
  Boxed<ImageMeta> none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none, Boxed<ImageMeta>());
  EXPECT_EQ(none, std::nullopt);
  EXPECT_EQ(std::optional<ImageMeta>(none), std::nullopt);

  Boxed<ImageMeta> a = ImageMeta{.width = 2, .height = 3, .bytes = 4};
  EXPECT_NE(a, none);
  Boxed<ImageMeta> b = a;
  EXPECT_EQ(a, b);
  b->width = 9;
  EXPECT_EQ(a->width, 2u);
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::optional<ImageMeta>(*b));
  b = a;  // into a present value
  EXPECT_EQ(b, a);
  // Self-assignment must not free the held value before copying from it.
  b = b;  // NOLINT: self-assignment keeps the value
  EXPECT_EQ(b->width, 2u);
  // Copying into an absent box has to create the value rather than assign through it.
  none = a;  // into an absent one
  EXPECT_EQ(none, a);
  b = std::nullopt;
  EXPECT_FALSE(b);
  EXPECT_TRUE(a);
  Boxed<ImageMeta> moved = std::move(a);
  EXPECT_EQ(moved->height, 3u);
}

TEST(SharedName, ATableFullOfNamesStartsAgainAndKeepsWhatItHandedOut) {
  NameTable table;
  const SharedName first = table.intern("app 0");
  // Fills the table exactly to its limit with distinct names.
  for (std::size_t i = 1; i < NameTable::kMaxNames; ++i) table.intern("app " + std::to_string(i));
  EXPECT_EQ(table.size(), NameTable::kMaxNames);
  // A name already in a full table is found and shared; only a name not yet present makes the
  // table start over.
  EXPECT_TRUE(table.intern("app 0").shares_with(first));

  // The table is full, so this new name clears it and becomes its only entry, as the size of 1
  // shows.
  const SharedName fresh = table.intern("one more");
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(*first, "app 0");  // still held by its clip
  EXPECT_TRUE(table.intern("one more").shares_with(fresh));
  // After the restart "app 0" is interned anew, so the old handle no longer shares storage with
  // the table.
  EXPECT_FALSE(table.intern("app 0").shares_with(first));
}

TEST(SharedName, InternedNamesAreSharedAndCopiesChangeApart) {
  NameTable table;
  const SharedName a = table.intern("TextEdit");
  const SharedName b = table.intern(std::string("Text") + "Edit");
  EXPECT_TRUE(a.shares_with(b));
  EXPECT_EQ(table.size(), 1u);
  // Built directly rather than through the table, so equality holds but storage is not shared.
  const SharedName other("TextEdit");  // equal, not shared
  EXPECT_EQ(other, a);
  EXPECT_FALSE(other.shares_with(a));
  EXPECT_NE(table.intern("Preview"), a);

  SharedName none;
  EXPECT_EQ(none, std::nullopt);
  EXPECT_NE(none, a);
  EXPECT_NE(a, std::string(""));
  EXPECT_EQ(none.value_or("-"), "-");
  EXPECT_EQ(std::optional<std::string>(a), "TextEdit");
  // An empty std::optional converts to an absent name.
  EXPECT_EQ(SharedName(std::optional<std::string>()), none);

  // A clip copied and then changed leaves its original as it was.
  Clip original;
  original.text = "x";
  original.source_app = a;
  original.image = ImageMeta{.width = 1};
  original.expires_at = 5;
  Clip copy = original;
  EXPECT_EQ(copy, original);
  // Assigning text replaces the copy's name only; the original still shares the interned one.
  copy.source_app = "Preview";
  copy.source_bundle = std::nullopt;
  copy.image->width = 2;
  copy.expires_at.reset();
  copy.collection_id = 3;
  EXPECT_EQ(original.source_app, "TextEdit");
  EXPECT_TRUE(original.source_app.shares_with(a));
  EXPECT_EQ(original.image->width, 1u);
  EXPECT_EQ(original.expires_at, 5);
  EXPECT_EQ(original.collection_id, std::nullopt);
  EXPECT_NE(copy, original);
}

}  // namespace
}  // namespace tavo

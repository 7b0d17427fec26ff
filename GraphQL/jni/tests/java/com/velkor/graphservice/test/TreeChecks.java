package com.velkor.graphservice.test;

import com.velkor.graphservice.Tree;
import com.velkor.graphservice.TreeBuilder;
import com.velkor.jni.HybridData;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Objects;

/** Checks run from the native test: each throws AssertionError naming what differed. */
public final class TreeChecks {
  private TreeChecks() {}

  public static void expect(Object expected, Object actual, String what) {
    if (!Objects.equals(expected, actual)) {
      throw new AssertionError(what + ": expected <" + expected + "> but was <" + actual + ">");
    }
  }

  public interface Call {
    void run() throws Throwable;
  }

  public static void expectThrows(Class<? extends Throwable> type, String message, Call call) {
    try {
      call.run();
    } catch (Throwable thrown) {
      expect(type, thrown.getClass(), "exception class");
      if (message != null) {
        expect(message, thrown.getMessage(), "exception message");
      }
      return;
    }
    throw new AssertionError("expected " + type.getName() + " with " + message);
  }

  /** A user with a field of every type; see the native test for what it holds. */
  public static void getters(Tree user) {
    expect("User", user.getTypeName(), "type name");
    expect(33, user.getIntValue("age"), "getIntValue");
    expect(33, user.getInt("age"), "getInt");
    expect(2.5, user.getDoubleValue("score"), "getDoubleValue");
    expect(2.5, user.getDouble("score"), "getDouble");
    expect(true, user.getBooleanValue("verified"), "getBooleanValue");
    expect(Boolean.TRUE, user.getBoolean("verified"), "getBoolean");
    expect(-1L, user.getTimeValue("joined"), "getTimeValue of -1.5 s");
    expect(-1L, user.getTime("joined"), "getTime of -1.5 s");
    expect("Ann", user.getString("name"), "getString");
    expect(Arrays.asList("a", "", "long tag"), user.getStringList("tags"), "getStringList");
    expect(Arrays.asList(-1, 7), user.getIntList("counts"), "getIntList");
    expect(Arrays.asList(true, false), user.getBooleanList("flags"), "getBooleanList");
    expect(Arrays.asList(1.5, -2.0), user.getDoubleList("scores"), "getDoubleList");
    expect(Arrays.asList(1L, -1L), user.getTimeList("dates"), "getTimeList");

    // Missing and null fields have no value; lists are empty, never null.
    expect(0, user.getIntValue("nope"), "missing int");
    expect(null, user.getInt("nope"), "missing boxed int");
    expect(Collections.emptyList(), user.getIntList("nope"), "missing list");
    expect(Collections.emptyList(), user.getStringList("nicknames"), "null list");
    expect(null, user.getTree("nope", Tree.class), "missing tree");
    expect(null, user.getTreeArray("nope", Tree.class), "missing tree list");

    // A field of another type is no value.
    expect(0.0, user.getDoubleValue("name"), "double read of a string");
    expect(null, user.getInt("name"), "int read of a string");
    expect(null, user.getString("age"), "string read of an int");
    expect(0L, user.getTimeValue("age"), "time read of an int");
    expect(Collections.emptyList(), user.getIntList("tags"), "int list read of strings");
    expect(null, user.getTree("name", Tree.class), "tree read of a string");
    expect(null, user.getTreeArray("bestFriend", Tree.class), "tree list read of a tree");

    expectThrows(NullPointerException.class, null, () -> user.getIntValue(null));
  }

  public static void nestedTrees(Tree user) {
    Tree friend = user.getTree("bestFriend", Tree.class);
    expect("Bob", friend.getString("name"), "nested tree");
    expect(SubTree.class, user.getTree("bestFriend", SubTree.class).getClass(), "nested class");

    Tree[] friends = user.getTreeArray("friends", SubTree.class);
    expect(3, friends.length, "array length");
    expect(SubTree.class, friends[0].getClass(), "element class");
    expect("Bob", friends[0].getString("name"), "first friend");
    expect("Cy", friends[1].getString("name"), "second friend");
    expect(null, friends[2], "unresolved last friend");

    expectThrows(NullPointerException.class, null, () -> user.getTree("bestFriend", null));
    expectThrows(NullPointerException.class, null, () -> user.getTreeArray("friends", null));
    expectThrows(NoSuchMethodError.class, null,
        () -> user.getTree("bestFriend", NoHybridConstructor.class));
  }

  public static void noTree(Tree empty) {
    expect(null, empty.getTypeName(), "type name");
    expect("<null>", empty.toString(), "text");
    expect(0, empty.getIntValue("age"), "int");
    expect(false, empty.getBooleanValue("verified"), "bool");
    expect(0.0, empty.getDoubleValue("score"), "double");
    expect(0L, empty.getTimeValue("joined"), "time");
    expect(null, empty.getInt("age"), "boxed");
    expect(null, empty.getString("name"), "string");
    expect(Collections.emptyList(), empty.getStringList("tags"), "list");
    expect(null, empty.getTree("bestFriend", Tree.class), "tree");
    expect(null, empty.getTreeArray("friends", Tree.class), "tree list");
  }

  public static void withoutPeer() {
    String npe = "java.lang.NullPointerException";
    expectThrows(NullPointerException.class, npe, () -> new Tree(null).getIntValue("age"));
    expectThrows(NullPointerException.class, npe, () -> new Tree(null).toString());
    expectThrows(NullPointerException.class, npe, () -> new Tree(new HybridData()).getTypeName());
    HybridData data = new HybridData();
    Tree tree = new TreeBuilder().getResult(Tree.class);
    expect("TreeBuilderType", tree.getTypeName(), "built tree");
    expectThrows(NullPointerException.class, npe,
        () -> new TreeBuilder().setTree("child", new Tree(data)));
  }

  @SuppressWarnings({"unchecked", "rawtypes"})
  public static String builder() {
    TreeBuilder builder = new TreeBuilder();
    expect(builder, builder.setString("id", "x7").setInt("age", 4).setTime("when", 2L),
        "chained setters return the builder");
    builder.setBoolean("ok", true).setDouble("ratio", 0.25).setString("nothing", null);
    builder.setIntList("none", null);
    builder.setBooleanList("bits", Arrays.asList(true, false, true));
    builder.setTimeList("times", Arrays.asList(1L, -2L));
    builder.setStringList("words", Arrays.asList("one", "two"));
    builder.setDoubleList("ds", Arrays.asList(0.5));

    // A String among Integers: refused, the field keeps its value.
    builder.setIntList("nums", Arrays.asList(1, 2));
    List raw = new ArrayList(Arrays.asList(3, "four"));
    expectThrows(ClassCastException.class,
        "Tried to cast from class java.lang.String to java/lang/Integer.",
        () -> builder.setIntList("nums", raw));
    // A null element: refused before anything is written.
    expectThrows(NullPointerException.class, null,
        () -> builder.setIntList("nums", Arrays.asList(5, null)));
    expectThrows(IllegalArgumentException.class, null,
        () -> builder.setTime("late", 9223372037L));
    expectThrows(IllegalArgumentException.class, null,
        () -> builder.setTimeList("lates", Arrays.asList(0L, -9223372037L)));
    // The same name with another type.
    expectThrows(RuntimeException.class, null, () -> builder.setString("age", "four"));

    Tree child = new TreeBuilder().setString("id", "c1").getResult(Tree.class);
    builder.setTree("child", child).setTree("gone", null);
    builder.setTreeList("kids", Arrays.asList(child, child)).setTreeList("nokids", null);
    expectThrows(NullPointerException.class, null,
        () -> builder.setTreeList("kids", Arrays.asList(child, null)));

    // A refused class keeps the tree to build.
    expectThrows(NullPointerException.class, null, () -> builder.getResult(null));
    Tree tree = builder.getResult(SubTree.class);
    expect(SubTree.class, tree.getClass(), "result class");
    expect("TreeBuilderType", tree.getTypeName(), "type name");
    expect(2L, tree.getTimeValue("when"), "time in seconds");
    expect(Arrays.asList(1, 2), tree.getIntList("nums"), "list kept after refusals");
    expect(Collections.emptyList(), tree.getIntList("none"), "null list");
    expect(Arrays.asList(true, false, true), tree.getBooleanList("bits"), "bool list");
    expect(null, tree.getString("nothing"), "null string");
    expect("c1", tree.getTree("child", Tree.class).getString("id"), "nested tree");
    expect(2, tree.getTreeArray("kids", Tree.class).length, "tree list");
    expect(null, tree.getTreeArray("nokids", Tree.class), "null tree list");

    expectThrows(IllegalStateException.class, "tree builder already used",
        () -> builder.setInt("age", 5));
    expectThrows(IllegalStateException.class, "tree builder already used",
        () -> builder.getResult(Tree.class));
    return tree.toString();
  }
}

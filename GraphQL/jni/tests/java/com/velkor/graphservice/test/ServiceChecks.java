package com.velkor.graphservice.test;

import static com.velkor.graphservice.test.TreeChecks.expect;
import static com.velkor.graphservice.test.TreeChecks.expectThrows;

import com.velkor.ferlan.ferlanutils.FerlanErrorException;
import com.velkor.graphservice.FlatBufferGraphSchema;
import com.velkor.graphservice.GraphQLQueryBuilder;
import com.velkor.graphservice.GraphQLServiceJNI;
import com.velkor.graphservice.Tree;
import com.velkor.graphservice.TreeShape;
import com.velkor.graphservice.TreeShapeResolverByNamedFields;
import com.velkor.graphservice.interfaces.GraphQLQuery;
import com.velkor.graphservice.interfaces.GraphQLService;
import com.velkor.graphservice.interfaces.Summary;
import com.velkor.tessel.bridge.ReadableNativeMap;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashMap;
import java.util.Map;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/** The schema, query and service objects, driven the way Java code uses them. */
public final class ServiceChecks {
  private ServiceChecks() {}

  /** What reached a callback, with the thread it ran on. */
  static final class Event {
    final Object tree;
    final Summary summary;
    final FerlanErrorException error;
    final boolean success;
    final String thread;

    Event(Object tree, Summary summary, FerlanErrorException error, boolean success) {
      this.tree = tree;
      this.summary = summary;
      this.error = error;
      this.success = success;
      this.thread = Thread.currentThread().getName();
    }
  }

  static final class Recorder
      implements GraphQLService.DataCallbacks, GraphQLService.OperationCallbacks {
    final BlockingQueue<Event> events = new LinkedBlockingQueue<>();

    @Override
    public void onUpdate(Object tree, Summary summary) {
      events.add(new Event(tree, summary, null, false));
    }

    @Override
    public void onError(FerlanErrorException error) {
      events.add(new Event(null, null, error, false));
    }

    @Override
    public void onSuccess() {
      events.add(new Event(null, null, null, true));
    }

    Event next() throws InterruptedException {
      // The guard against a hang only; events normally come at once.
      Event event = events.poll(30, TimeUnit.SECONDS);
      if (event == null) {
        throw new AssertionError("no callback within 30 s");
      }
      return event;
    }
  }

  public static void schemaAndResolvers(byte[] bytes) {
    expectThrows(IllegalArgumentException.class, null,
        () -> new FlatBufferGraphSchema(new byte[] {1, 2, 3}));
    expectThrows(NullPointerException.class, null, () -> new FlatBufferGraphSchema(null));
    byte[] broken = Arrays.copyOf(bytes, bytes.length / 2);
    expectThrows(IllegalArgumentException.class, null, () -> new FlatBufferGraphSchema(broken));

    FlatBufferGraphSchema schema = new FlatBufferGraphSchema(bytes);
    TreeShapeResolverByNamedFields named = new TreeShapeResolverByNamedFields(schema);
    TreeShape.Resolver me = named.get("Me");
    expect(TreeShape.Resolver.class, me.getClass(), "resolver class");
    if (me == named.get("Me")) {
      throw new AssertionError("two calls gave one object");
    }
    named.get("Friends");
    for (String unknown : new String[] {"", "M", "Mee", "Fr", "G", "Zed"}) {
      expectThrows(IllegalArgumentException.class, "Unknown query: " + unknown,
          () -> named.get(unknown));
    }
    expectThrows(NullPointerException.class, null, () -> named.get(null));
  }

  public static void builders(byte[] bytes) {
    FlatBufferGraphSchema schema = new FlatBufferGraphSchema(bytes);
    TreeShape.Resolver resolver = new TreeShapeResolverByNamedFields(schema).get("Me");
    GraphQLQueryBuilder builder = new GraphQLQueryBuilder(schema, "query Me { me { id } }", "MeId",
        "Me", resolver, Tree.class, null);
    expect(builder, builder.setNativeParamMap(new ReadableNativeMap(Collections.singletonMap("n", 3))),
        "chained");
    Map<Object, Object> badKey = new HashMap<>();
    badKey.put(Arrays.asList(1, 2), "x");
    expectThrows(RuntimeException.class, null,
        () -> builder.setNativeParamMap(new ReadableNativeMap(badKey)));
    expectThrows(NullPointerException.class, null, () -> builder.setNativeParamMap(null));
    GraphQLQuery first = builder.getResult();
    GraphQLQuery second = builder.getResult();
    if (first == second) {
      throw new AssertionError("two results are one query");
    }
    expect("Me", first.queryName(), "query name");
  }

  /** Runs the queries the native service answers; see the native test for its side. */
  public static void service(GraphQLServiceJNI service, byte[] bytes) throws Exception {
    FlatBufferGraphSchema schema = new FlatBufferGraphSchema(bytes);
    TreeShape.Resolver resolver = new TreeShapeResolverByNamedFields(schema).get("Me");
    ExecutorService executor = Executors.newSingleThreadExecutor(r -> new Thread(r, "java-callbacks"));
    try {
      GraphQLQueryBuilder builder = new GraphQLQueryBuilder(schema, "query Me { me { id } }",
          "Whole", "Me", resolver, SubTree.class, null);
      Map<String, Object> parameters = new HashMap<>();
      parameters.put("n", 3);
      parameters.put("who", "ann");
      builder.setNativeParamMap(new ReadableNativeMap(parameters));
      parameters.put("n", 4);
      builder.setNativeParamMap(new ReadableNativeMap(parameters));
      GraphQLQuery query = builder.getResult();

      Recorder recorder = new Recorder();
      GraphQLService.Token token = service.handleQuery(query,
          new GraphQLService.ConfigHints(3, -2, true), recorder, executor);
      Event update = recorder.next();
      expect("java-callbacks", update.thread, "callback thread");
      expect(SubTree.class, update.tree.getClass(), "tree class");
      expect("Query", ((Tree) update.tree).getTypeName(), "whole tree");
      expect("Ann", ((Tree) update.tree).getTree("me", Tree.class).getString("name"), "nested");
      expect("network", update.summary.source, "source");
      expect(true, update.summary.fresh, "fresh");
      Event failure = recorder.next();
      expect(7, failure.error.getError().code, "error code");
      expect("GraphQL", failure.error.getError().domain, "error domain");
      expect("bad field", failure.error.getError().detail, "error detail");
      token.cancel();

      // Null hints: the records of the first call stay on the query.
      Recorder again = new Recorder();
      service.handleQuery(query, null, again, executor).cancel();

      // Only the result field's sub-tree; a summary without a source record is null.
      GraphQLQuery field = new GraphQLQueryBuilder(schema, "query Me { me { id } }", "Field",
          "Me", resolver, Tree.class, "me").getResult();
      Recorder fieldRecorder = new Recorder();
      service.handleQuery(field, null, fieldRecorder, executor);
      Event sub = fieldRecorder.next();
      expect("User", ((Tree) sub.tree).getTypeName(), "sub-tree");
      expect("Ann", ((Tree) sub.tree).getString("name"), "sub-tree field");
      expect(null, sub.summary, "summary without source record");

      Recorder pages = new Recorder();
      expect(null, service.loadNextPageForKey("friends", 10, pages, executor), "no token");
      Event pageError = pages.next();
      expect("java-callbacks", pageError.thread, "page error thread");
      expect(5, pageError.error.getError().category, "category");
      expect("", pageError.error.getError().domain, "domain");
      expect(0, pageError.error.getError().code, "code");
    } finally {
      executor.shutdown();
    }
  }

  /** One query through the stack to the network and back, with hints. */
  public static void network(GraphQLServiceJNI service, byte[] bytes) throws Exception {
    FlatBufferGraphSchema schema = new FlatBufferGraphSchema(bytes);
    TreeShape.Resolver resolver = new TreeShapeResolverByNamedFields(schema).get("Me");
    ExecutorService executor = Executors.newSingleThreadExecutor(r -> new Thread(r, "java-net"));
    try {
      GraphQLQuery query = new GraphQLQueryBuilder(schema, "query Me { me { id } }", "Me", "Me",
          resolver, Tree.class, null).getResult();
      Recorder recorder = new Recorder();
      service.handleQuery(query, new GraphQLService.ConfigHints(0, 0, true), recorder, executor);
      Event update = recorder.next();
      if (update.error != null) {
        throw new AssertionError("error " + update.error.getError());
      }
      expect("java-net", update.thread, "callback thread");
      expect("network", update.summary.source, "source");
      expect(true, update.summary.fresh, "fresh");
      Tree me = ((Tree) update.tree).getTree("me", Tree.class);
      expect("Ann", me.getString("name"), "name");
      expect(33, me.getIntValue("age"), "age");
    } finally {
      executor.shutdown();
    }
  }

  /** Starts a query the native side holds, and cancels it; returns what settle needs. */
  public static Object[] startCancelled(GraphQLServiceJNI service, byte[] bytes) {
    FlatBufferGraphSchema schema = new FlatBufferGraphSchema(bytes);
    TreeShape.Resolver resolver = new TreeShapeResolverByNamedFields(schema).get("Me");
    ExecutorService executor = Executors.newSingleThreadExecutor();
    GraphQLQuery query =
        new GraphQLQueryBuilder(schema, "q", "Held", "Me", resolver, Tree.class, null).getResult();
    Recorder recorder = new Recorder();
    service.handleQuery(query, null, recorder, executor).cancel();
    return new Object[] {recorder, executor};
  }

  /** Runs what the executor holds, then counts the callbacks that arrived. */
  public static Integer settle(Object[] started) throws Exception {
    ExecutorService executor = (ExecutorService) started[1];
    executor.submit(() -> {}).get(30, TimeUnit.SECONDS);
    executor.shutdown();
    return ((Recorder) started[0]).events.size();
  }
}

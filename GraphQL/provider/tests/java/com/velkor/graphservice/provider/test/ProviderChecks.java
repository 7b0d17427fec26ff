package com.velkor.graphservice.provider.test;

import static com.velkor.graphservice.test.TreeChecks.expect;
import static com.velkor.graphservice.test.TreeChecks.expectThrows;

import com.velkor.ferlan.iface.FerlanServiceHolder;
import com.velkor.graphservice.FlatBufferGraphSchema;
import com.velkor.graphservice.GraphQLQueryBuilder;
import com.velkor.graphservice.GraphQLServiceJNI;
import com.velkor.graphservice.Tree;
import com.velkor.graphservice.TreeShape;
import com.velkor.graphservice.TreeShapeResolverByNamedFields;
import com.velkor.graphservice.interfaces.GraphQLQuery;
import com.velkor.graphservice.interfaces.GraphQLService;
import com.velkor.graphservice.interfaces.Summary;
import com.velkor.graphservice.provider.GraphQLConsistencyJNI;
import com.velkor.graphservice.provider.GraphQLServiceFactory;
import com.velkor.graphservice.test.TreeChecks;
import com.velkor.ferlan.ferlanutils.FerlanErrorException;
import com.velkor.packvault.PersistentKeyValueStore;
import com.velkor.packvault.UnmanagedStore;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.AbstractExecutorService;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/** The provider's factory and consistency objects, driven the way Java code uses them. */
public final class ProviderChecks {
  private ProviderChecks() {}

  static final class Update {
    final Tree tree;
    final Summary summary;

    Update(Tree tree, Summary summary) {
      this.tree = tree;
      this.summary = summary;
    }

    String name() {
      return tree.getTree("me", Tree.class).getString("name");
    }
  }

  static final class Recorder implements GraphQLService.DataCallbacks {
    final BlockingQueue<Object> events = new LinkedBlockingQueue<>();

    @Override
    public void onUpdate(Object tree, Summary summary) {
      events.add(new Update((Tree) tree, summary));
    }

    @Override
    public void onError(FerlanErrorException error) {
      events.add(error);
    }

    Update next() throws InterruptedException {
      // A guard against a hang only.
      Object event = events.poll(30, TimeUnit.SECONDS);
      if (event == null) {
        throw new AssertionError("no callback within 30 s");
      }
      if (event instanceof FerlanErrorException) {
        throw new AssertionError("error " + ((FerlanErrorException) event).getError());
      }
      return (Update) event;
    }
  }

  /** Queues tasks and never runs them: a store over it is never built. */
  static final class HoldingExecutorService extends AbstractExecutorService {
    final List<Runnable> held = new ArrayList<>();

    @Override
    public synchronized void execute(Runnable task) {
      held.add(task);
    }

    @Override
    public void shutdown() {}

    @Override
    public List<Runnable> shutdownNow() {
      return Collections.emptyList();
    }

    @Override
    public boolean isShutdown() {
      return false;
    }

    @Override
    public boolean isTerminated() {
      return false;
    }

    @Override
    public boolean awaitTermination(long timeout, TimeUnit unit) {
      return false;
    }
  }

  static GraphQLQuery meQuery(FlatBufferGraphSchema schema) {
    TreeShape.Resolver resolver = new TreeShapeResolverByNamedFields(schema).get("Me");
    return new GraphQLQueryBuilder(schema, "query Me { me { id } }", "Me", "Me", resolver,
        Tree.class, null).getResult();
  }

  static void onExecutor(ExecutorService executor, TreeChecks.Call call) throws Exception {
    executor.submit(() -> {
      try {
        call.run();
      } catch (RuntimeException | Error e) {
        throw e;
      } catch (Throwable e) {
        throw new RuntimeException(e);
      }
      return null;
    }).get(30, TimeUnit.SECONDS);
  }

  public static void nullHolder(byte[] bytes) {
    GraphQLServiceFactory factory = new GraphQLServiceFactory(new FlatBufferGraphSchema(bytes));
    expectThrows(NullPointerException.class,
        "Must pass non-null FerlanHolder to newGraphQLService",
        () -> factory.newGraphQLService(null, null, null));
  }

  /** Two fresh-hinted queries: the sources of their first answers, e.g. "network,cache". */
  public static String twoQueries(byte[] bytes, FerlanServiceHolder holder,
      PersistentKeyValueStore keyValueStore, UnmanagedStore disk) throws Exception {
    FlatBufferGraphSchema schema = new FlatBufferGraphSchema(bytes);
    GraphQLServiceFactory factory = new GraphQLServiceFactory(schema);
    ExecutorService storeExecutor = Executors.newSingleThreadExecutor();
    ExecutorService callbacks = Executors.newSingleThreadExecutor();
    try {
      GraphQLConsistencyJNI consistency =
          disk == null ? null : factory.newGraphQLConsistency(storeExecutor, disk);
      GraphQLServiceJNI service = factory.newGraphQLService(holder, keyValueStore, consistency);
      expect(null, service.loadNextPageForKey("k", 3, new GraphQLService.OperationCallbacks() {
        @Override
        public void onSuccess() {}

        @Override
        public void onError(FerlanErrorException error) {}
      }, callbacks), "no paginator");
      StringBuilder sources = new StringBuilder();
      GraphQLQuery query = meQuery(schema);
      Recorder first = new Recorder();
      service.handleQuery(query, new GraphQLService.ConfigHints(0, 60, true), first, callbacks);
      Update answer = first.next();
      sources.append(answer.summary.source).append(answer.summary.fresh ? "+" : "-");
      if (consistency != null) {
        // Written on the store's executor, where the store runs.
        onExecutor(storeExecutor, () -> {
          Map<String, Map<String, Object>> records = new HashMap<>();
          records.put("1", Collections.singletonMap("name", (Object) "Anna"));
          consistency.publishImmediately(records);
        });
      }
      Recorder second = new Recorder();
      service.handleQuery(query, null, second, callbacks);
      Update again = second.next();
      sources.append(",").append(again.summary.source).append(again.summary.fresh ? "+" : "-");
      sources.append(",").append(again.name());
      return sources.toString();
    } finally {
      callbacks.shutdown();
      storeExecutor.shutdown();
      storeExecutor.awaitTermination(30, TimeUnit.SECONDS);
    }
  }

  /** A fresh answer without termination: later store changes reach the callbacks. */
  public static void subscribed(byte[] bytes, FerlanServiceHolder holder, UnmanagedStore disk)
      throws Exception {
    FlatBufferGraphSchema schema = new FlatBufferGraphSchema(bytes);
    GraphQLServiceFactory factory = new GraphQLServiceFactory(schema);
    ExecutorService storeExecutor = Executors.newSingleThreadExecutor();
    ExecutorService callbacks = Executors.newSingleThreadExecutor();
    try {
      GraphQLConsistencyJNI consistency = factory.newGraphQLConsistency(storeExecutor, disk);
      GraphQLServiceJNI service = factory.newGraphQLService(holder, null, consistency);
      Recorder recorder = new Recorder();
      service.handleQuery(meQuery(schema), new GraphQLService.ConfigHints(0, 0, false), recorder,
          callbacks);
      Update answer = recorder.next();
      expect("network", answer.summary.source, "first source");
      expect(false, answer.summary.fresh, "delivered as not fresh");
      expect("Ann", answer.name(), "first name");

      // Lookup and publish through the consistency object.
      Tree stored = consistency.lookup(answer.tree, Tree.class).get(30, TimeUnit.SECONDS);
      expect("Ann", stored.getTree("me", Tree.class).getString("name"), "looked up");
      expect(null, consistency.publish(answer.tree).get(30, TimeUnit.SECONDS), "publish result");
      expectThrows(NullPointerException.class, "Must pass non-null pointer to lookup",
          () -> consistency.lookup(null, Tree.class));
      expectThrows(NullPointerException.class, "Must pass non-null pointer to publish",
          () -> consistency.publish(null));
      // A tree object without a peer fails in the peer lookup.
      expectThrows(NullPointerException.class, "java.lang.NullPointerException",
          () -> consistency.publish(new Tree(null)));

      onExecutor(storeExecutor, () -> {
        Map<String, Map<String, Object>> records = new LinkedHashMap<>();
        Map<String, Object> fields = new LinkedHashMap<>();
        fields.put("name", "Anna");
        fields.put("age", 34);
        fields.put("score", 1.5);
        fields.put("verified", true);
        fields.put("joined", 7L);
        records.put("1", fields);
        records.put("unknown-key", Collections.singletonMap("name", (Object) "x"));
        expect(null, consistency.publishImmediately(records), "publishImmediately result");
        expect(null, consistency.publishImmediately(new HashMap<>()), "empty map");
      });
      Update change = recorder.next();
      expect("consistency", change.summary.source, "change source");
      expect("Anna", change.name(), "changed name");
    } finally {
      callbacks.shutdown();
      storeExecutor.shutdown();
      storeExecutor.awaitTermination(30, TimeUnit.SECONDS);
    }
  }

  /** Bad maps publish nothing; a store not built yet refuses. */
  @SuppressWarnings({"unchecked", "rawtypes"})
  public static void refusedMaps(byte[] bytes, FerlanServiceHolder holder, UnmanagedStore disk)
      throws Exception {
    FlatBufferGraphSchema schema = new FlatBufferGraphSchema(bytes);
    GraphQLServiceFactory factory = new GraphQLServiceFactory(schema);
    GraphQLConsistencyJNI never = factory.newGraphQLConsistency(new HoldingExecutorService(), null);
    expectThrows(IllegalStateException.class, null,
        () -> never.publishImmediately(new HashMap<>()));

    ExecutorService storeExecutor = Executors.newSingleThreadExecutor();
    ExecutorService callbacks = Executors.newSingleThreadExecutor();
    try {
      GraphQLConsistencyJNI consistency = factory.newGraphQLConsistency(storeExecutor, disk);
      GraphQLServiceJNI service = factory.newGraphQLService(holder, null, consistency);
      Recorder recorder = new Recorder();
      service.handleQuery(meQuery(schema), new GraphQLService.ConfigHints(0, 0, true), recorder,
          callbacks);
      recorder.next();
      onExecutor(storeExecutor, () -> {
        // The good first entry is not published either.
        Map<String, Map<String, Object>> records = new LinkedHashMap<>();
        records.put("2", Collections.singletonMap("name", (Object) "Changed"));
        Map<String, Object> bad = new LinkedHashMap<>();
        bad.put("name", "Changed");
        bad.put("ratio", 1.5f);
        records.put("1", bad);
        expectThrows(IllegalArgumentException.class,
            "Unknown object type in map: class java.lang.Float",
            () -> consistency.publishImmediately(records));
        Map<Object, Object> wrongKey = new HashMap<>();
        wrongKey.put(5, new HashMap<>());
        expectThrows(ClassCastException.class, null,
            () -> consistency.publishImmediately((Map) wrongKey));
      });
    } finally {
      callbacks.shutdown();
      storeExecutor.shutdown();
      storeExecutor.awaitTermination(30, TimeUnit.SECONDS);
    }
  }
}

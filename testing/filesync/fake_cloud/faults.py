"""Network faults of the fake cloud: a seeded schedule that answers a share of the API requests
as a failing server or network would.

Kinds: "500" and "503" (not applied), "429" (not applied, with Retry-After), "401" (token
expired, not applied), "cut" (applied, the answer's body cut halfway and the connection closed),
"close" (applied, the connection closed before any answer), "hold" (applied, the answer held a
while, or until the faults go off). A test sets a schedule with POST /_test/faults
{"seed", "share", "kinds", "retry_after", "hold_ms", "match", "part_match", "limit"} ("match": a
regular expression that "<method> <path>" must match for a fault to strike it; "part_match": one
that a batch's part must match for a fault to strike the batch; "limit": at most that many
faults), switches it off with {"off": true}, and
reads what was injected with GET /_test/faults.
"""

import random
import re
import threading

KINDS = ("500", "503", "429", "401", "cut", "close", "hold")
# Kinds whose request is not applied: the server refused it.
REFUSED = {"500": (500, "backendError", "Backend Error"),
           "503": (503, "backendError", "Service Unavailable"),
           "429": (429, "rateLimitExceeded", "Rate Limit Exceeded"),
           "401": (401, "authError", "Token expired")}


class Faults:
    def __init__(self):
        self.lock = threading.Condition()
        self.clear()

    def clear(self):
        with self.lock:
            self.on = False
            self.random = random.Random(0)
            self.share = 0.0
            self.kinds = list(KINDS)
            self.retry_after = 1
            self.hold_seconds = 1.5
            self.match = None
            self.part_match = None
            self.limit = None
            self.counts = {kind: 0 for kind in KINDS}
            self.requests = 0
            self.lock.notify_all()

    def control(self, method, value):
        """The answer of /_test/faults: (status, JSON value)."""
        with self.lock:
            if method == "POST":
                if value.get("off"):
                    self.on = False
                    self.lock.notify_all()  # held answers go now
                else:
                    kinds = value.get("kinds") or list(KINDS)
                    unknown = [kind for kind in kinds if kind not in KINDS]
                    if unknown:
                        return 400, {"error": "unknown fault kinds %s" % unknown}
                    self.on = True
                    self.random = random.Random(value.get("seed", 0))
                    self.share = float(value.get("share", 0.25))
                    self.kinds = kinds
                    self.retry_after = int(value.get("retry_after", 1))
                    self.hold_seconds = value.get("hold_ms", 1500) / 1000.0
                    self.match = re.compile(value["match"]) if value.get("match") else None
                    self.part_match = (re.compile(value["part_match"])
                                       if value.get("part_match") else None)
                    self.limit = value.get("limit") or None
                    # A new schedule counts its own faults: its limit and its report never
                    # include an earlier schedule's.
                    self.counts = {kind: 0 for kind in KINDS}
                    self.requests = 0
            return 200, {"on": self.on, "requests": self.requests, "injected": dict(self.counts)}

    def draw(self, method, path, parts=None):
        """The fault for the next API request, or None; `parts` are a batch's "<method> <path>"."""
        with self.lock:
            if not self.on or (self.match and not self.match.search(method + " " + path)):
                return None
            if (self.part_match and parts is not None and
                    not any(self.part_match.search(part) for part in parts)):
                return None
            self.requests += 1
            if self.limit is not None and sum(self.counts.values()) >= self.limit:
                return None
            if self.random.random() >= self.share:
                return None
            kind = self.random.choice(self.kinds)
            self.counts[kind] += 1
            return kind

    def refusal(self, kind, error_answer):
        """The answer of a refused request, made by `error_answer(status, reason, message)`;
        None when `kind` applies the request."""
        if kind not in REFUSED:
            return None
        answer = error_answer(*REFUSED[kind])
        if kind == "429":
            answer.headers.append(("Retry-After", str(self.retry_after)))
        return answer

    def damage(self, kind, answer):
        """Marks an answer of an applied request for its fault; the handler reads the marks."""
        if kind == "cut":
            answer.cut = len(answer.body) // 2
        elif kind == "close":
            answer.closed = True
        elif kind == "hold":
            answer.fault_hold = self.hold_seconds
        return answer

    def hold(self, seconds):
        """Waits `seconds`, or less when the faults go off meanwhile."""
        with self.lock:
            if self.on:
                self.lock.wait(seconds)

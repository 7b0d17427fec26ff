"""The files list's `q`, as the service reads it: clauses joined by `and`, `or` and `not`, with
parentheses. A clause is `field op value` (=, !=, <, <=, >, >=, contains) or `value in field`;
text values are single-quoted with \\ and \\' escapes. A query it cannot read is refused, as the
service refuses it (QueryError). Terms the fake keeps no data for (owners, ancestors, full text,
...) match every file.
"""

OPERATORS = ("!=", "<=", ">=", "=", "<", ">")
FLAGS = {"trashed", "starred", "hidden", "explicitlyTrashed", "unparented"}


class QueryError(ValueError):
    pass


def tokens(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c.isspace():
            i += 1
        elif c == "'":
            value = []
            i += 1
            while True:
                if i >= len(text):
                    raise QueryError("unterminated string")
                if text[i] == "\\":
                    if i + 1 >= len(text):
                        raise QueryError("dangling escape")
                    value.append(text[i + 1])
                    i += 2
                elif text[i] == "'":
                    i += 1
                    break
                else:
                    value.append(text[i])
                    i += 1
            out.append(("text", "".join(value)))
        elif c in "()":
            out.append((c, c))
            i += 1
        elif any(text.startswith(op, i) for op in OPERATORS):
            op = next(op for op in OPERATORS if text.startswith(op, i))
            out.append(("op", op))
            i += len(op)
        else:
            start = i
            while i < len(text) and not text[i].isspace() and text[i] not in "()'=!<>":
                i += 1
            if start == i:
                raise QueryError("unexpected %r" % c)
            out.append(("word", text[start:i]))
    return out


class Parser:
    def __init__(self, text, resolve):
        self.items = tokens(text)
        self.at = 0
        self.resolve = resolve

    def peek(self, kind=None, value=None):
        if self.at >= len(self.items):
            return None
        token = self.items[self.at]
        if kind and token[0] != kind:
            return None
        if value and token[1] != value:
            return None
        return token

    def take(self, kind=None, value=None):
        token = self.peek(kind, value)
        if token is None:
            raise QueryError("expected %s at token %d" % (value or kind, self.at))
        self.at += 1
        return token

    def parse(self):
        test = self.any_of()
        if self.at != len(self.items):
            raise QueryError("trailing input at token %d" % self.at)
        return test

    def any_of(self):
        tests = [self.all_of()]
        while self.peek("word", "or"):
            self.take()
            tests.append(self.all_of())
        return lambda f: any(t(f) for t in tests)

    def all_of(self):
        tests = [self.unary()]
        while self.peek("word", "and"):
            self.take()
            tests.append(self.unary())
        return lambda f: all(t(f) for t in tests)

    def unary(self):
        if self.peek("word", "not"):
            self.take()
            inner = self.unary()
            return lambda f: not inner(f)
        if self.peek("("):
            self.take()
            inner = self.any_of()
            self.take(")")
            return inner
        return self.clause()

    def value(self):
        token = self.take()
        if token[0] == "text":
            return token[1]
        if token[0] == "word" and token[1] in ("true", "false"):
            return token[1] == "true"
        raise QueryError("expected a value at token %d" % (self.at - 1))

    def clause(self):
        if self.peek("text"):
            value = self.take()[1]
            self.take("word", "in")
            field = self.take("word")[1]
            if field == "parents":
                wanted = self.resolve(value)
                return lambda f: any(p.get("id") == wanted for p in f.get("parents", []))
            return lambda f: True
        field = self.take("word")[1]
        if field == "sharedWithMe":
            return lambda f: True
        if self.peek("word", "contains"):
            self.take()
            text = self.value()
            if not isinstance(text, str):
                raise QueryError("contains needs text")
            if field in ("title", "mimeType"):
                key = text.lower()
                return lambda f: key in str(f.get(field, "")).lower()
            return lambda f: True
        op = self.take("op")[1]
        value = self.value()
        if field in FLAGS:
            if not isinstance(value, bool) or op not in ("=", "!="):
                raise QueryError("%s takes = true or = false" % field)
            if field == "unparented":
                return lambda f: (not f.get("parents")) == (value == (op == "="))

            def flag(f):
                held = f.get("labels", {}).get(field, f.get(field, False))
                return bool(held) == (value == (op == "="))
            return flag
        if not isinstance(value, str):
            raise QueryError("%s takes text" % field)
        compare = {"=": lambda a: a == value, "!=": lambda a: a != value,
                   "<": lambda a: a < value, "<=": lambda a: a <= value,
                   ">": lambda a: a > value, ">=": lambda a: a >= value}[op]
        if field in ("title", "mimeType", "modifiedDate", "lastViewedByMeDate", "createdDate"):
            return lambda f: f.get(field) is not None and compare(str(f.get(field)))
        return lambda f: True


def matcher(text, resolve):
    """A test of one file resource for the query `text`; raises QueryError when unreadable."""
    if not text or not text.strip():
        return lambda f: True
    return Parser(text, resolve).parse()

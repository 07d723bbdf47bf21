"""A handler that PublishedMethod cannot take (const, static, returning a
value) fails to compile with one error that says what a handler is, first,
instead of one about an incomplete type.

    published_test.py COMPILER INCLUDE_ROOT
"""

import re
import subprocess
import sys
import unittest

COMPILER, INCLUDE_ROOT = None, None
ERROR = re.compile(r":\d+:\d+: (fatal )?error: ")
MESSAGE = re.compile(r"error: .*PublishedMethod<&C::Handler>: a handler is a member function void Handler\(Args\.\.\.\)")
SOURCE = """#include "velk/components/published.h"
struct TProbe : velk::components::TComponent {
  %s
};
const auto kMethod = velk::components::PublishedMethod<&TProbe::Handle>("Handle");
"""


class HandlerSignatureTest(unittest.TestCase):
    def compile(self, declaration):
        return subprocess.run([COMPILER, "-std=c++20", "-fsyntax-only", "-I", INCLUDE_ROOT, "-x", "c++", "-"],
                              input=SOURCE % declaration, capture_output=True, text=True)

    def test_a_handler_of_another_form_is_refused_saying_what_a_handler_is(self):
        for declaration in ("void Handle(TComponent& sender) const;",
                            "void Handle(TComponent& sender) const noexcept;",
                            "static void Handle(TComponent& sender);",
                            "bool Handle(TComponent& sender);",
                            "void Handle(TComponent& sender) &&;"):
            with self.subTest(declaration=declaration):
                result = self.compile(declaration)
                self.assertNotEqual(result.returncode, 0, "compiled")
                errors = [line for line in result.stderr.splitlines() if ERROR.search(line)]
                self.assertTrue(errors and MESSAGE.search(errors[0]), result.stderr)
                self.assertNotIn("incomplete type", result.stderr)

    def test_a_handler_noexcept_or_not_compiles(self):
        for declaration in ("void Handle(TComponent& sender);", "void Handle(TComponent& sender) noexcept;"):
            with self.subTest(declaration=declaration):
                result = self.compile(declaration)
                self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    COMPILER, INCLUDE_ROOT = sys.argv[1:]
    sys.exit(unittest.main(argv=sys.argv[:1]))

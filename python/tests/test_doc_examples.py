"""The test that runs the documentation's programs: it must pass what is
right, fail a stale number, and see every page; and the README must link
every page of the guide."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

from conftest import PACKAGE_ROOT

CHECKOUT = PACKAGE_ROOT.parent
HARNESS = CHECKOUT / "tests" / "doc_examples.py"

PAGE = '''# A page

```python
print(6 * 7)
```

```output
42
```

Stale:

```python
print(round(2 ** 0.5, 4))
```

```output
1.4143
```

```python
for k in range(5):
    print(k)
```

```output
0
...
4
```

```console
$ echo one; echo two >&2
one
two
```

```sh
this is not run
```
'''


def test_right_outputs_pass_and_a_stale_number_fails(tmp_path):
    page = tmp_path / "page.md"
    page.write_text(PAGE)
    done = subprocess.run([sys.executable, str(HARNESS), "--source", str(CHECKOUT), "--lib",
                           os.environ.get("QUENLITE_LIBRARY", "none"), "--batch",
                           os.environ.get("QUENLITE_BATCH_LIBRARY", "none"), "--python", sys.executable,
                           "--require", "python,console", str(page)], capture_output=True, text=True)
    lines = done.stdout.splitlines()
    assert lines[-1] == "3 passed, 1 failed, 0 skipped", done.stdout
    assert done.returncode == 1
    failure = next(l for l in lines if l.startswith("FAIL"))
    assert failure.endswith("page.md:13 (python): the output differs from the text.")
    assert "1.4142" in done.stdout


def test_the_readme_links_every_page_of_the_guide():
    readme = (CHECKOUT / "README.md").read_text()
    linked = set(re.findall(r"\]\(docs/([\w.-]+\.md)", readme))
    pages = {p.name for p in (CHECKOUT / "docs").glob("*.md")}
    assert pages - linked == set()

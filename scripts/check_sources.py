"""The Python source checks in one interpreter: check_sources.py ROOTS... -- UI_ROOTS...

Prints what each check finds, in the order the checks run; exits 1 when any found something.
"""
import sys

import check_file_local_names
import check_module_includes
import check_plain_tooltips
import check_throw_kinds
import check_ui_literals
from source_calls import run


def main(args):
    split = args.index('--')
    roots, ui_roots = args[:split], args[split + 1:]
    results = []
    for check in (lambda: check_file_local_names.main(roots), lambda: check_module_includes.main(roots),
                  lambda: run(check_plain_tooltips.check, roots), lambda: run(check_ui_literals.check, ui_roots),
                  lambda: check_throw_kinds.main(ui_roots)):
        results.append(check())
        sys.stdout.flush()
    return 1 if any(results) else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

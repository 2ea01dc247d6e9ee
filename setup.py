"""pip install . at the top of the checkout: builds the package of python/
with its own setup.py and metadata, as pip install ./python does."""
import os
import runpy

os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), "python"))
runpy.run_path("setup.py", run_name="__main__")

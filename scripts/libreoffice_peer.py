"""A private headless LibreOffice for the scripts that make committed peer files.

Each session starts soffice on a profile of its own (so it never meets an office the user has
running, nor another script's), reaches it over a named pipe through python3-uno, and always stops
it, also when the script fails or LibreOffice hangs past the given limit. A benchmark's peer run
asks for the kept profile instead (kept_profile=True: scripts/libreoffice-profile.sh makes it once),
as a user's LibreOffice starts on a profile it has opened before.

    sys.path.insert(0, os.path.join(ROOT, "scripts"))
    from libreoffice_peer import office, prop

    with office() as (context, desktop):
        doc = desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True),))

Run the scripts with /usr/bin/python3 (python3-uno imports only there).
"""
import contextlib
import itertools
import os
import subprocess
import tempfile
import threading
import time

import uno
from com.sun.star.beans import PropertyValue

_sessions = itertools.count()


def prop(name, value):
    """One UNO property value, as loadComponentFromURL and storeToURL take them."""
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def _connect(pipe, process):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(240):
        if process.poll() is not None:
            raise RuntimeError("soffice ended before it answered (exit %d)" % process.returncode)
        try:
            return resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        except Exception:
            time.sleep(0.5)
    raise RuntimeError("soffice did not answer")


def kept_profile_url():
    """The URL of the benchmarks' kept LibreOffice profile, made by scripts/libreoffice-profile.sh."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "libreoffice-profile.sh")
    return subprocess.run(["bash", script], check=True, capture_output=True, text=True).stdout.strip()


@contextlib.contextmanager
def office(limit=None, quiet=True, kept_profile=False):
    """A running LibreOffice as (component context, desktop). limit: seconds after which the office is
    killed whatever it is doing (the script then fails on its next call instead of hanging).
    kept_profile: start on the benchmarks' kept profile instead of a new one."""
    pipe = "tessary_peer_%d_%d" % (os.getpid(), next(_sessions))
    with tempfile.TemporaryDirectory(prefix="lo-profile-", ignore_cleanup_errors=True) as profile:
        output = subprocess.DEVNULL if quiet else None
        url = kept_profile_url() if kept_profile else uno.systemPathToFileUrl(profile)
        process = subprocess.Popen(["soffice", "--headless", "--invisible", "--nologo", "--norestore",
                                    "-env:UserInstallation=" + url, "--accept=pipe,name=%s;urp;" % pipe],
                                   stdout=output, stderr=output)
        watchdog = None
        if limit:
            watchdog = threading.Timer(limit, process.kill)
            watchdog.daemon = True
            watchdog.start()
        desktop = None
        try:
            context = _connect(pipe, process)
            desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
            yield context, desktop
        finally:
            if watchdog:
                watchdog.cancel()
            if desktop is not None:
                try:
                    desktop.terminate()
                except Exception:
                    pass  # the bridge goes down with the office
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout=60)

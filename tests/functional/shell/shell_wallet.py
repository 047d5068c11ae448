"""One scratch wallet for the suites that drive the console itself: created once through
the program, with its background-mining choice settled so that opening asks nothing."""
import os
import subprocess
import tempfile

PASSWORD = "pw"


def make_wallet(binary, directory, name="w"):
    path = os.path.join(directory, name)
    env = dict(os.environ)
    env.pop("PELLAR_LOGS", None)
    log = os.path.join(directory, "make.log")
    common = ["--log-file=" + log, "--password=" + PASSWORD, "--offline"]
    p = subprocess.run([binary, "--generate-new-wallet=" + path, "--mnemonic-language=English"] + common + ["version"],
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=600)
    if p.returncode != 0 or not os.path.exists(path + ".keys"):
        raise RuntimeError("could not create the scratch wallet: " + p.stdout.decode() + p.stderr.decode())
    p = subprocess.run([binary, "--wallet-file=" + path] + common + ["set", "setup-background-mining", "0"],
                       input=(PASSWORD + "\n").encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                       timeout=600)
    if p.returncode != 0:
        raise RuntimeError("could not settle background mining: " + p.stdout.decode() + p.stderr.decode())
    return path


def open_args(path):
    return ["--wallet-file=" + path, "--password=" + PASSWORD, "--offline"]


class shared_wallet:
    """Created on first use, removed at exit of the suite."""

    def __init__(self):
        self.tmp = None
        self.path = None

    def args(self, binary):
        if self.path is None:
            self.tmp = tempfile.TemporaryDirectory()
            self.path = make_wallet(binary, self.tmp.name)
        return open_args(self.path)

    def cleanup(self):
        if self.tmp:
            self.tmp.cleanup()

"""One scratch wallet for the suites that drive the console itself: created once through
the program, with its background-mining choice settled so that opening asks nothing."""
import os
import shutil
import subprocess
import tempfile

PASSWORD = "pw"


def make_wallet(binary, directory, name="w"):
    """One start: the new wallet runs the setting as its one-shot command (which asks the
    password on the input). The smallest subaddress table keeps each later opening cheap;
    no case here looks past the main address."""
    path = os.path.join(directory, name)
    env = dict(os.environ)
    env.pop("PELLAR_LOGS", None)
    log = os.path.join(directory, "make.log")
    p = subprocess.run([binary, "--generate-new-wallet=" + path, "--mnemonic-language=English",
                        "--subaddress-lookahead=1:1", "--log-file=" + log, "--password=" + PASSWORD, "--offline",
                        "set", "setup-background-mining", "0"],
                       input=(PASSWORD + "\n").encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                       timeout=600)
    if p.returncode != 0 or not os.path.exists(path + ".keys"):
        raise RuntimeError("could not create the scratch wallet: " + p.stdout.decode() + p.stderr.decode())
    if "Error" in p.stdout.decode():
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

    def copy_args(self, binary, directory):
        """Arguments that open a copy of the wallet made in the directory (free of the
        lock a program on the shared one holds)."""
        self.args(binary)
        for suffix in ("", ".keys"):
            shutil.copy2(self.path + suffix, directory)
        return open_args(os.path.join(directory, os.path.basename(self.path)))

    def cleanup(self):
        if self.tmp:
            self.tmp.cleanup()

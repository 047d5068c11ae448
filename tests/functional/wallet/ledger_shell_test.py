#!/usr/bin/python3
"""A Ledger-backed wallet through the wallet program linked with the device simulator in
place of USB: made from the device, opened again, and the two device commands, with the
simulator's command log telling whether the device was touched.

usage: ledger_shell_test.py <wallet binary with the simulator> <stand-in binary> <password key vectors>
"""
import io
import os
import re
import shutil
import sys
import tempfile
import unittest

import nacl.bindings
import pexpect

import lifecycle_shell_test as life
from lifecycle_shell_test import PROMPT, keys_doc

# Fixed device keys (reduced scalars), so the address is known outside the program.
SPEND = "0b" + "11" * 30 + "05"
VIEW = "0c" + "22" * 30 + "06"


def public_of(secret_hex):
    return nacl.bindings.crypto_scalarmult_ed25519_base_noclamp(bytes.fromhex(secret_hex)).hex()


class ledger_wallet(life.shell_case):
    def setUp(self):
        super().setUp()
        self.device_log = os.path.join(self.dir, "device.log")
        self.unplugged = os.path.join(self.dir, "unplugged")
        os.environ["TAVREL_LEDGER_SIMULATOR"] = "1"
        os.environ["TAVREL_LEDGER_SIM_UNPLUG_FILE"] = self.unplugged
        os.environ["TAVREL_LEDGER_SIM_SPEND_KEY"] = SPEND
        os.environ["TAVREL_LEDGER_SIM_VIEW_KEY"] = VIEW
        os.environ["TAVREL_LEDGER_SIM_LOG"] = self.device_log

    def tearDown(self):
        for name in ("TAVREL_LEDGER_SIMULATOR", "TAVREL_LEDGER_SIM_SPEND_KEY", "TAVREL_LEDGER_SIM_VIEW_KEY",
                     "TAVREL_LEDGER_SIM_LOG", "TAVREL_LEDGER_SIM_UNPLUG_FILE"):
            os.environ.pop(name, None)
        super().tearDown()

    def device_commands(self):
        if not os.path.exists(self.device_log):
            return []
        with open(self.device_log) as f:
            return f.read().split()

    def made(self):
        """A copy of the device wallet make() built once in this run, with the device's
        command log and the transcript of that making: the cases that open a device wallet
        share one making."""
        path = os.path.join(self.dir, "hw")
        names = ("hw", "hw.keys", "device.log")
        if not _made:
            self.make()
            store = tempfile.TemporaryDirectory()
            for name in names:
                shutil.copy2(os.path.join(self.dir, name), store.name)
            _made.append((store, self.transcript.getvalue()))
        else:
            store, transcript = _made[0]
            for name in names:
                shutil.copy2(os.path.join(store.name, name), self.dir)
            self.transcript = io.StringIO(transcript)
        return path

    def make(self):
        path = os.path.join(self.dir, "hw")
        child = self.spawn(["--generate-from-device=" + path, "--offline", "--restore-height=0"])
        self.secret(child, "Enter a new password for the wallet: ", life.PASSWORD)
        self.secret(child, "Confirm password: ", life.PASSWORD)
        i = child.expect([PROMPT, r"Do you want to do it now\? \(Y/Yes/N/No\): "], timeout=180)
        if i == 1:
            child.sendline("n")
            child.expect(PROMPT, timeout=180)
        self.finish(child)
        return path

    def test_key_image_sync_refused_without_touching_the_device(self):
        path = self.made()
        self.assertTrue(self.device_commands())
        self.assertEqual(keys_doc(path)["members"]["key_on_device"]["int"], 1)

        child = self.spawn(["--wallet-file=" + path, "--offline"])
        self.secret(child, "Wallet password: ", life.PASSWORD)
        child.expect(PROMPT, timeout=180)
        self.assertIn("Opened wallet: ", self.output())
        before = self.device_commands()
        self.assertTrue(before)
        out = self.command(child, "hw_key_images_sync")
        self.assertEqual(out.strip(), "Error: hw wallet does not support cold KI sync")
        self.assertNotIn("Please confirm the key image sync on the device", out)
        self.assertEqual(self.device_commands(), before)

        # a reconnect does talk to the device, and succeeds silently
        out = self.command(child, "hw_reconnect")
        self.assertNotIn("Error", out)
        self.assertGreater(len(self.device_commands()), len(before))
        self.finish(child)

    def test_reconnect_to_a_device_that_is_gone(self):
        path = self.made()
        child = self.spawn(["--wallet-file=" + path, "--offline"])
        self.secret(child, "Wallet password: ", life.PASSWORD)
        child.expect(PROMPT, timeout=180)
        with open(self.unplugged, "w"):
            pass
        before = self.device_commands()
        out = self.command(child, "hw_reconnect")
        # the transport finds nothing to open, so not one command reaches the device
        self.assertEqual(out.strip(), "Error: Failed to reconnect device: No device found")
        self.assertEqual(self.device_commands(), before)
        # plugged in again, the same command finds it
        os.remove(self.unplugged)
        out = self.command(child, "hw_reconnect")
        self.assertNotIn("Error", out)
        self.assertGreater(len(self.device_commands()), len(before))
        self.finish(child)

    def test_the_device_keys_make_the_address(self):
        path = self.made()
        made = re.search(r"Generated new wallet on hw device: (\S+)\n", self.output()).group(1)
        record = keys_doc(path)["record"]
        self.assertEqual(record["spend_public"], public_of(SPEND))
        self.assertEqual(record["view_public"], public_of(VIEW))
        child = self.spawn(["--wallet-file=" + path, "--offline"])
        self.secret(child, "Wallet password: ", life.PASSWORD)
        child.expect(PROMPT, timeout=180)
        self.assertIn("Opened wallet: " + made + "\n", self.output())
        self.finish(child)

    def test_a_device_asks_the_user_while_the_wallet_is_made(self):
        """A device that asks for its PIN and a button press while the keys are read: both
        reach the user during the making, and a wrong PIN makes nothing."""
        os.environ["TAVREL_LEDGER_SIM_PIN"] = "4321"
        try:
            for typed, made in (("1234", False), ("4321", True)):
                path = os.path.join(self.dir, "pin_" + typed)
                child = self.spawn(["--generate-from-device=" + path, "--hw-device=LedgerPin", "--offline",
                                    "--restore-height=0"])
                self.secret(child, "Enter a new password for the wallet: ", life.PASSWORD)
                self.secret(child, "Confirm password: ", life.PASSWORD)
                self.secret(child, "Enter device PIN: ", typed)
                if made:
                    child.expect_exact("Device requires attention", timeout=180)
                    i = child.expect([PROMPT, r"Do you want to do it now\? \(Y/Yes/N/No\): "], timeout=180)
                    if i == 1:
                        child.sendline("n")
                        child.expect(PROMPT, timeout=180)
                    self.finish(child)
                    self.assertIn("Generated new wallet on hw device: ", self.output())
                    self.assertEqual(keys_doc(path)["record"]["view_public"], public_of(VIEW))
                else:
                    child.expect(pexpect.EOF, timeout=180)
                    child.close()
                    self.assertIn("Error: failed to generate new wallet: Device connect failed", self.output())
                    self.assertNotIn("Device requires attention", self.output())
                    self.assertFalse(os.path.exists(path + ".keys"))
        finally:
            os.environ.pop("TAVREL_LEDGER_SIM_PIN", None)

    def test_a_device_asks_the_user_while_the_wallet_is_opened(self):
        """The same device asks for its PIN again when the wallet is opened: the request
        reaches the user while the keys file is read, and the wallet opens on the device."""
        os.environ["TAVREL_LEDGER_SIM_PIN"] = "4321"
        try:
            path = os.path.join(self.dir, "pin_open")
            child = self.spawn(["--generate-from-device=" + path, "--hw-device=LedgerPin", "--offline",
                                "--restore-height=0"])
            self.secret(child, "Enter a new password for the wallet: ", life.PASSWORD)
            self.secret(child, "Confirm password: ", life.PASSWORD)
            self.secret(child, "Enter device PIN: ", "4321")
            i = child.expect([PROMPT, r"Do you want to do it now\? \(Y/Yes/N/No\): "], timeout=180)
            if i == 1:
                child.sendline("n")
                child.expect(PROMPT, timeout=180)
            self.finish(child)
            made = re.search(r"Generated new wallet on hw device: (\S+)\n", self.output()).group(1)

            child = self.spawn(["--wallet-file=" + path, "--offline"])
            self.secret(child, "Wallet password: ", life.PASSWORD)
            self.secret(child, "Enter device PIN: ", "4321")
            child.expect(PROMPT, timeout=180)
            self.finish(child)
            self.assertIn("Opened wallet: " + made + "\n", self.output())
            self.assertIn("Wallet is on device: LedgerPin", self.output())
            self.assertNotIn("failed to load wallet", self.output())
        finally:
            os.environ.pop("TAVREL_LEDGER_SIM_PIN", None)

    def test_a_restore_height_past_the_estimate_is_questioned(self):
        # n scans from 0; y keeps the height
        for answer, kept in (("n", 0), ("y", 99999999)):
            path = os.path.join(self.dir, "hw_" + answer)
            child = self.spawn(["--generate-from-device=" + path, "--offline", "--restore-height=99999999"])
            self.secret(child, "Enter a new password for the wallet: ", life.PASSWORD)
            self.secret(child, "Confirm password: ", life.PASSWORD)
            child.expect_exact("Restore height 99999999 is not yet reached. The current estimated height is ",
                               timeout=180)
            child.expect_exact("Still apply restore height?  (Y/Yes/N/No): ")
            child.sendline(answer)
            i = child.expect([PROMPT, r"Do you want to do it now\? \(Y/Yes/N/No\): "], timeout=180)
            if i == 1:
                child.sendline("n")
                child.expect(PROMPT, timeout=180)
            self.finish(child)
            self.assertEqual(keys_doc(path)["members"]["refresh_height"]["int"], kept)


# The device wallet make() built once: (folder of its files and device log, transcript).
_made = []


if __name__ == "__main__":
    life.BINARY = sys.argv[1]
    life.STANDIN = sys.argv[2]
    with open(sys.argv[3]) as f:
        _, life.PASSWORD_KEY, _, life.MEMORY_KEY = f.readline().split()
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])

"""A server a check starts, timed until it answers: that start is this
machine's pace with the server now, and every later wait on it (an answer,
a stop) is bounded by a number of such starts. Only the start itself has a
bound in seconds, a give-up for a server that never comes up."""

import subprocess
import time

START_TIMEOUT = 120  # seconds: the timed start's own give-up
ANSWER_STARTS = 100  # starts one request may take to be answered
STOP_STARTS = 100  # starts a server may take to end once told
POLL_SECONDS = 0.05


def wait_until(condition, what, timeout):
    deadline = time.time() + timeout
    while not condition():
        if time.time() > deadline:
            raise RuntimeError(f"timed out waiting until {what}")
        time.sleep(POLL_SECONDS)


def run_program(command, **kwargs):
    """A run of a program that ends by itself (subprocess.run's arguments):
    a start, bounded by the start's give-up alone."""
    return subprocess.run(command, timeout=START_TIMEOUT, **kwargs)


class Paced:
    """A process (`self.proc`) whose start is timed by `time_start`."""

    pace = None  # seconds the start took, once it is done

    def time_start(self, began, ready, what, output):
        """Waits until `ready()` (the process still running) and keeps the
        seconds since `began` as the pace. A process that does not start is
        ended, and the error quotes what it wrote to the file `output`."""
        def up():
            if self.proc.poll() is not None:
                raise RuntimeError(f"{what}: the process ended with {self.proc.returncode}")
            return ready()
        try:
            wait_until(up, what, START_TIMEOUT - (time.perf_counter() - began))
        except Exception as e:
            self.proc.kill()
            self.proc.wait()
            with open(output, errors="replace") as f:
                raise RuntimeError(f"{e}: {f.read()!r}") from e
        self.pace = time.perf_counter() - began

    def bound(self, starts):
        """A wait's bound: `starts` times the timed start; the start's own
        give-up while it is still under way."""
        return START_TIMEOUT if self.pace is None else starts * self.pace

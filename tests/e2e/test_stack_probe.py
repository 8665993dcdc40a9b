"""The MSVC build's stack probe under Wine, on a stack that grows one guard
page at a time (stack_probe_harness.cpp): it must pass there, and the three
wrong probes must not, or the harness would prove nothing."""
import os

from wine_harness import WineTestCase

HARNESSES = os.environ.get("SETUP_STACK_PROBE_HARNESSES", "")
# The harness's exit code when it could not make its region.
NO_REGION = 6


class StackProbe(WineTestCase):
    def test_probes(self):
        for image, passes in [("StackProbeHarness.exe", True),
                              ("StackProbeBroken1.exe", False),  # touches nothing
                              ("StackProbeBroken2.exe", False),  # every other page
                              # not the page right below the caller
                              ("StackProbeBroken3.exe", False)]:
            with self.subTest(image=image):
                done = self.prefix.Wine([os.path.join(HARNESSES, image)], timeout=60)
                if passes:
                    self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                else:
                    self.assertNotIn(done.returncode, (0, NO_REGION), done.stderr[-2000:])

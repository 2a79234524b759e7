"""ZUV_SERVER spelt in the forms the engine normalises: a leading zero in
the port, a trailing dot after an IPv4 address, an IPv4 number in
hexadecimal, an internationalised host name (reached through a proxy on
loopback, as no resolver here knows it). In the real shell each entry page
is the application's: its bridge call settles and reaches the handler, its
own link is followed inside the window, and it is granted notifications
where the engine lets its origin have them."""

import unittest

from harness import Session, wait_until
from robustness import keep


def spellings(port):
    """Name, ZUV_SERVER, the origin the engine gives the page, what
    Notification.permission reads there, and whether the host needs the
    proxy."""
    return [
        (
            "port with a leading zero",
            f"http://127.0.0.1:0{port}",
            f"http://127.0.0.1:{port}",
            "granted",
            False,
        ),
        (
            "IPv4 with a trailing dot",
            f"http://127.0.0.1.:{port}",
            f"http://127.0.0.1:{port}",
            "granted",
            False,
        ),
        (
            "IPv4 in hexadecimal",
            f"http://0x7f.0.0.1:{port}",
            f"http://127.0.0.1:{port}",
            "granted",
            False,
        ),
        # Not a secure context: the engine refuses notifications to it, as to
        # the plain host name after it.
        (
            "internationalised host",
            f"http://bücher.example:{port}",
            f"http://xn--bcher-kva.example:{port}",
            "denied",
            True,
        ),
        (
            "a plain host name, for comparison",
            f"http://plain.example:{port}",
            f"http://plain.example:{port}",
            "denied",
            True,
        ),
    ]


class Spellings(unittest.TestCase):
    def test_every_spelling_is_the_application(self):
        seen = []
        with Session(start_shell=False) as s:
            for n, (name, server, origin, permission, proxied) in enumerate(
                spellings(s.standin.port), 1
            ):
                with self.subTest(name):
                    s.server = server + "/origin-spelling"
                    s.extra_env.pop("http_proxy", None)
                    if proxied:
                        s.extra_env["http_proxy"] = s.standin.origin
                    s.shell = s.start_shell()
                    wid = s.display.find_window()
                    load = s.standin.wait_for_beacon(
                        lambda b: b.get("page") == "spelling"
                        and b.get("event") == "load"
                        and b["origin"] == origin
                    )
                    self.assertEqual((load["hasOpen"], load["permission"]), (True, permission))
                    opened = s.standin.wait_for_beacon(
                        lambda b: b.get("event") == "open" and b["origin"] == origin
                    )
                    self.assertEqual(opened["settled"], "resolved")
                    wait_until(
                        lambda: s.handler.urls().count(["https://x.example/spelling"]) == n,
                        what="the bridge call at the handler",
                    )
                    # The application's own link, with the real pointer: the
                    # window follows it, and nothing goes out.
                    before = len(s.standin.paths())
                    s.display.click(wid, *load["inside"])
                    wait_until(
                        lambda: "/second.html?from=spelling" in s.standin.paths()[before:],
                        what="the link followed in the window",
                    )
                    self.assertEqual(s.handler.urls().count(["https://x.example/spelling"]), n)
                    self.assertEqual(len(s.handler.urls()), n)
                    s.display.close_window(wid)
                    self.assertEqual(s.shell.wait(30), 0)
                    s.shell = None
                    if proxied:
                        hosts = {r["host"] for r in s.standin.requests()[before:]}
                        self.assertIn(origin.split("//", 1)[1], hosts)
                    port = str(s.standin.port)
                    seen.append(
                        dict(
                            spelling=name,
                            server=server.replace(port, "P"),
                            origin=origin.replace(port, "P"),
                            permission=load["permission"],
                            call=opened["settled"],
                        )
                    )
        keep("origin.spellings", spellings=seen)


if __name__ == "__main__":
    unittest.main()

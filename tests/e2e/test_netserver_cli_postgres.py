"""The server with its index on PostgreSQL: uploads reach the database under the server's site,
the password never reaches the log, and a database that cannot be reached is said so while
uploads are still stored.

The PostgreSQL server is the test's own: initdb into a temporary folder (as the `postgres` user,
or `nobody`, under root, which initdb refuses), listening on 127.0.0.1 only, removed at the end.
Skipped without PostgreSQL's programs, unless QL_REQUIRE_POSTGRES=1.
"""
import glob
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import unittest

from netserver_harness import SETTINGS_NAME
from test_netserver_cli_index import IndexTestCase, manifest

DB_PASSWORD = "db-Pw9-不外传"
DB_USER = "ql_e2e"


def postgres_bin():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"),
                   key=lambda p: int(p.split("/")[4]) if p.split("/")[4].isdigit() else 0)
    if found:
        return os.path.dirname(found[-1])
    initdb = shutil.which("initdb")
    return os.path.dirname(initdb) if initdb and shutil.which("pg_ctl") else None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PostgresCluster:
    def __init__(self, bin_dir):
        self.bin = bin_dir
        self.root = tempfile.mkdtemp(prefix="ql_e2e_pg_")
        self.prefix = []
        if os.geteuid() == 0:
            user = "postgres"
            try:
                pwd.getpwnam(user)
            except KeyError:
                user = "nobody"
            entry = pwd.getpwnam(user)
            os.chown(self.root, entry.pw_uid, entry.pw_gid)
            self.prefix = ["runuser", "-u", user, "--"]
        password_file = os.path.join(self.root, "password")
        with open(password_file, "w") as f:
            f.write(DB_PASSWORD + "\n")
        os.chmod(password_file, 0o644)
        self.data = os.path.join(self.root, "data")
        subprocess.run(self.prefix + [os.path.join(self.bin, "initdb"), "-D", self.data, "-U", DB_USER,
                                      "--pwfile=" + password_file, "-A", "scram-sha-256", "-E", "UTF8",
                                      "--locale=C", "-N"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.port = free_port()
        subprocess.run(self.prefix + [os.path.join(self.bin, "pg_ctl"), "-D", self.data, "-w", "-l",
                                      os.path.join(self.root, "server.log"), "-o",
                                      "-c listen_addresses=127.0.0.1 -p %d -k %s -c fsync=off"
                                      % (self.port, self.root), "start"],
                       check=True, stdout=subprocess.DEVNULL)

    def connection(self, database="postgres"):
        return "host=127.0.0.1 port=%d user=%s dbname=%s" % (self.port, DB_USER, database)

    def query(self, sql):
        env = dict(os.environ, PGPASSWORD=DB_PASSWORD)
        out = subprocess.run(["psql", "-X", "-At", "-h", "127.0.0.1", "-p", str(self.port), "-U", DB_USER,
                              "-d", "postgres", "-c", sql], env=env, check=True, capture_output=True)
        return out.stdout.decode().splitlines()

    def stop(self):
        subprocess.run(self.prefix + [os.path.join(self.bin, "pg_ctl"), "-D", self.data, "-m", "immediate",
                                      "-w", "stop"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.root, ignore_errors=True)


class PostgresTestCase(IndexTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        bin_dir = postgres_bin()
        if not bin_dir:
            if os.environ.get("QL_REQUIRE_POSTGRES") == "1":
                raise RuntimeError("PostgreSQL needed (QL_REQUIRE_POSTGRES=1) but initdb is absent")
            raise unittest.SkipTest("no PostgreSQL programs (initdb, pg_ctl)")
        cls.cluster = PostgresCluster(bin_dir)

    @classmethod
    def tearDownClass(cls):
        cls.cluster.stop()
        super().tearDownClass()

    def use_postgres(self, connection, password=DB_PASSWORD, site="一中"):
        with open(os.path.join(self.srv_dir, SETTINGS_NAME), "a", encoding="utf-8") as f:
            f.write("\n[index]\nengine = postgresql\nconnection = %s\npassword = %s\nsite = %s\n"
                    % (connection, password.replace("%", "%%"), site))

    def assert_no_db_password(self):
        self.assertNotIn(DB_PASSWORD, self.server.output())


class UploadsGoIntoPostgres(PostgresTestCase):
    def test_uploads_replace_the_sites_rows(self):
        self.use_postgres(self.cluster.connection())
        self.server.start()
        self.assertIn("本校名称 一中", self.server.output())
        first, second = manifest("教务处", 300, "甲"), manifest("教务处", 40, "乙")
        self.upload(first)
        self.wait_indexed("教务处", 300)
        mark = self.server.line_count()
        self.upload(second)
        self.wait_indexed("教务处", 40, after=mark)
        self.assertEqual(self.cluster.query(
            "SELECT mc.site, mc.name, mc.records, count(r.*) FROM ql_machines mc "
            "JOIN ql_rows r ON r.machine = mc.id GROUP BY 1, 2, 3"), ["一中|教务处|40|40"])
        self.assertEqual(self.cluster.query("SELECT count(*) FROM ql_rows WHERE t LIKE '甲%'"), ["0"])
        self.assert_no_db_password()

    def test_a_failed_connection_is_explained_and_uploads_are_kept(self):
        self.use_postgres(self.cluster.connection(), password="wrong-" + DB_PASSWORD)
        self.server.start(wait_for="连不上 PostgreSQL 索引数据库")
        data = manifest("教务处", 5, "丙")
        self.upload(data)
        self.assertEqual(self.stored_manifests()["教务处"], data)
        self.assert_no_db_password()


if __name__ == "__main__":
    unittest.main()

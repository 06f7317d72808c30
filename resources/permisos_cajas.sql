-- What the tills' role may do in the shop's database: read and write rows, use the id sequences,
-- read the schema's version, nothing else (no creating, altering or dropping tables). Run after
-- esquema_postgresql.sql, by the tables' owner. psql variables: base, rol.
REVOKE ALL ON DATABASE :"base" FROM PUBLIC;
GRANT CONNECT, TEMPORARY ON DATABASE :"base" TO :"rol";
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO :"rol";
GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO :"rol";
GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA public TO :"rol";
-- Tables the owner adds later (a newer Quentaro's, created at its first start) come with the same
-- rights.
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO :"rol";
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT USAGE, SELECT, UPDATE ON SEQUENCES TO :"rol";
-- The schema's version is the owner's record: the tills read it.
REVOKE INSERT, UPDATE, DELETE ON version_esquema FROM :"rol";
-- The operations log only grows: the tills add rows and read them (a trigger refuses the rest too).
REVOKE UPDATE, DELETE, TRUNCATE ON registro_operaciones FROM :"rol";

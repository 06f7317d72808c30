-- Who may do what in a shop's database on the server. Each Quentaro user signs in as a login role of
-- its own (its password kept by the server, SCRAM-SHA-256); the permission flags are group roles of
-- the shop; what only the administrator may do (users, their rights, the master key) goes through
-- the functions below, which run with the rights of the tables' owner and check the caller first.
-- Run by the tables' owner (it needs CREATEROLE), after esquema_postgresql.sql; every statement may
-- run again. Roles are the cluster's, so every name carries the database's own prefix.

CREATE TABLE IF NOT EXISTS roles_tienda (
    id BIGINT PRIMARY KEY CHECK (id = 1),
    prefijo TEXT COLLATE "C" NOT NULL
);
INSERT INTO roles_tienda (id, prefijo)
SELECT 1, 'q' || left(md5(current_database()), 8) WHERE NOT EXISTS (SELECT 1 FROM roles_tienda);

-- The flags that are group roles; a newer flag is one more row.
CREATE TABLE IF NOT EXISTS grupos_tienda (permiso TEXT COLLATE "C" PRIMARY KEY);
INSERT INTO grupos_tienda (permiso) VALUES
    ('productos'), ('importar_excel'), ('ventas'), ('reportes'), ('reporte_resumido'),
    ('reporte_detallado'), ('graficos'), ('stock'), ('respaldo'), ('anular'),
    ('usuarios'), ('configuracion')
ON CONFLICT DO NOTHING;

CREATE OR REPLACE FUNCTION quentaro_prefijo() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$ SELECT prefijo FROM roles_tienda WHERE id = 1 $$;

-- A user's login role: the prefix and a hash of the exact name, so any name the program accepts maps
-- to a valid role name (the client computes the same).
CREATE OR REPLACE FUNCTION quentaro_rol_de(nombre text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$ SELECT quentaro_prefijo() || '_u_' || left(encode(sha256(convert_to(nombre, 'UTF8')), 'hex'), 24) $$;

CREATE OR REPLACE FUNCTION quentaro_grupo(permiso text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$ SELECT quentaro_prefijo() || '_' || permiso $$;

DO $roles$
DECLARE
    p text := quentaro_prefijo();
    g text;
BEGIN
    -- Everyone signed in; the administrator; one per flag.
    FOREACH g IN ARRAY ARRAY[p || '_cajas', p || '_admin'] LOOP
        IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = g) THEN
            EXECUTE format('CREATE ROLE %I NOLOGIN', g);
        END IF;
    END LOOP;
    FOR g IN SELECT quentaro_grupo(permiso) FROM grupos_tienda LOOP
        IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = g) THEN
            EXECUTE format('CREATE ROLE %I NOLOGIN', g);
        END IF;
        -- The administrator holds every flag.
        EXECUTE format('GRANT %I TO %I', g, p || '_admin');
    END LOOP;
    -- The door: before a login the till knows no user's password. This role may only run the few
    -- functions a login screen needs; its password is not a secret.
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quentaro_portero') THEN
        CREATE ROLE quentaro_portero LOGIN NOINHERIT PASSWORD 'quentaro_portero';
    END IF;

    EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
    EXECUTE format('GRANT CONNECT, TEMPORARY ON DATABASE %I TO %I', current_database(), p || '_cajas');
    EXECUTE format('GRANT CONNECT ON DATABASE %I TO quentaro_portero', current_database());
    REVOKE CREATE ON SCHEMA public FROM PUBLIC;
    EXECUTE format('GRANT USAGE ON SCHEMA public TO %I, quentaro_portero', p || '_cajas');

    -- Nothing but what is granted below; the older shared tills' role keeps its rows until removed.
    EXECUTE format('REVOKE ALL ON ALL TABLES IN SCHEMA public FROM %I', p || '_cajas');
    EXECUTE format('GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO %I', p || '_cajas');

    -- Every till: read the shop, sell, run its own till session.
    EXECUTE format('GRANT SELECT ON productos, codigos_barras, ventas, ventas_cabecera, pagos, numeracion_comprobantes, '
                   'configuracion, logo_negocio, ajustes, medios_pago, sesiones_caja, movimientos_caja, '
                   'cierres_caja, version_esquema, roles_tienda, grupos_tienda TO %I', p || '_cajas');
    -- The hashes stay out: a till reads who exists and their rights.
    EXECUTE format('GRANT SELECT (id, usuario, rol, permisos) ON usuarios TO %I', p || '_cajas');
    EXECUTE format('GRANT UPDATE (stock) ON productos TO %I', p || '_cajas');
    EXECUTE format('GRANT INSERT ON ventas, ventas_cabecera, pagos TO %I', p || '_cajas');
    EXECUTE format('GRANT INSERT, UPDATE ON sesiones_caja, movimientos_caja, cierres_caja TO %I', p || '_cajas');
    -- A return is a document of its own: issued and read by the tills, never changed or removed.
    EXECUTE format('GRANT SELECT, INSERT ON notas_credito, notas_credito_lineas TO %I', p || '_cajas');
    -- The counter moves forward only (the trigger below); a missing series starts at 0.
    EXECUTE format('GRANT INSERT, UPDATE (ultimo_numero) ON numeracion_comprobantes TO %I', p || '_cajas');

    -- UPDATE (id) only so that the deletion may lock its line (FOR UPDATE); the trigger below refuses
    -- every actual change of a sale line.
    EXECUTE format('GRANT DELETE, UPDATE (id) ON ventas TO %I, %I', quentaro_grupo('ventas'), quentaro_grupo('anular'));
    -- A void marks the sale's record, whose cash the till then gives back.
    EXECUTE format('GRANT UPDATE (anulada) ON ventas_cabecera TO %I', quentaro_grupo('anular'));
    -- The operations log only grows (its trigger refuses changes even to the owner): every user adds
    -- rows; the administrator's window reads them, and a void looks in them for an earlier void.
    EXECUTE format('GRANT INSERT ON registro_operaciones TO %I', p || '_cajas');
    EXECUTE format('GRANT SELECT ON registro_operaciones TO %I, %I, %I', p || '_admin', quentaro_grupo('anular'),
                   quentaro_grupo('respaldo'));
    EXECUTE format('GRANT INSERT, UPDATE, DELETE ON productos, codigos_barras TO %I, %I',
                   quentaro_grupo('productos'), quentaro_grupo('importar_excel'));
    EXECUTE format('GRANT INSERT, UPDATE, DELETE ON configuracion, logo_negocio, ajustes, medios_pago TO %I',
                   quentaro_grupo('configuracion'));
    EXECUTE format('GRANT UPDATE (serie) ON numeracion_comprobantes TO %I', quentaro_grupo('configuracion'));
    -- A backup is the whole shop, hashes included (a one-till restore needs them), and importing one
    -- replaces every row: whoever holds Respaldo holds the shop.
    EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON productos, codigos_barras, ventas, ventas_cabecera, '
                   'pagos, numeracion_comprobantes, configuracion, logo_negocio, ajustes, medios_pago, '
                   'sesiones_caja, movimientos_caja, cierres_caja, usuarios, config, intentos_login, '
                   'accesos_fallidos, notas_credito, notas_credito_lineas TO %I', quentaro_grupo('respaldo'));
    EXECUTE format('GRANT UPDATE ON ALL SEQUENCES IN SCHEMA public TO %I', quentaro_grupo('respaldo'));
    EXECUTE format('GRANT SELECT ON accesos_fallidos TO %I', p || '_admin');
    -- Start-up at the door reads which version of the tables the server has.
    GRANT SELECT ON version_esquema TO quentaro_portero;
END
$roles$;

-- ---- functions ----
-- Each runs as the owner with a fixed search_path and first checks who calls (session_user: the login
-- role; SET ROLE cannot change it).

CREATE OR REPLACE FUNCTION quentaro_usuario_actual() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$ SELECT usuario FROM usuarios WHERE quentaro_rol_de(usuario) = session_user $$;

CREATE OR REPLACE FUNCTION quentaro_es_admin() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$ SELECT coalesce((SELECT quentaro_rol_de(usuario) = session_user FROM usuarios ORDER BY id LIMIT 1), false) $$;

CREATE OR REPLACE FUNCTION quentaro_exigir_admin() RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
BEGIN
    IF NOT quentaro_es_admin() THEN
        RAISE EXCEPTION 'solo el administrador puede hacerlo' USING ERRCODE = '42501';
    END IF;
END $$;

CREATE OR REPLACE FUNCTION quentaro_exigir_permiso(permiso text) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
BEGIN
    IF NOT quentaro_es_admin() AND NOT pg_has_role(session_user, quentaro_grupo(permiso), 'USAGE') THEN
        RAISE EXCEPTION 'sin el permiso %', permiso USING ERRCODE = '42501';
    END IF;
END $$;

-- A server password arrives as libpq's SCRAM verifier (PQencryptPasswordConn): the server never sees
-- the password itself, and nothing weaker is taken.
CREATE OR REPLACE FUNCTION quentaro_verificador_valido(verificador text) RETURNS void
LANGUAGE plpgsql IMMUTABLE SET search_path = public, pg_temp
AS $$
BEGIN
    IF verificador IS NULL OR verificador !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' THEN
        RAISE EXCEPTION 'contraseña del servidor no válida' USING ERRCODE = '22023';
    END IF;
END $$;

-- The permission map as the log shows it: an object, or its text when it is none.
CREATE OR REPLACE FUNCTION quentaro_permisos_en_registro(permisos text) RETURNS jsonb
LANGUAGE plpgsql IMMUTABLE SET search_path = public, pg_temp
AS $$
BEGIN
    IF jsonb_typeof(permisos::jsonb) = 'object' THEN RETURN permisos::jsonb; END IF;
    RETURN to_jsonb(permisos);
EXCEPTION WHEN others THEN
    RETURN to_jsonb(permisos);
END $$;

-- Grants and revokes the flag groups as the stored map says; the lowest id is the administrator.
CREATE OR REPLACE FUNCTION quentaro_aplicar_permisos(nombre text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
AS $$
DECLARE
    u record;
    r text := quentaro_rol_de(nombre);
    mapa jsonb;
    g record;
    admin_id bigint := (SELECT min(id) FROM usuarios);
BEGIN
    SELECT * INTO u FROM usuarios WHERE usuario = nombre;
    IF NOT FOUND OR NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = r) THEN RETURN; END IF;
    BEGIN
        mapa := u.permisos::jsonb;
    EXCEPTION WHEN others THEN
        mapa := '{}';
    END;
    IF jsonb_typeof(mapa) IS DISTINCT FROM 'object' THEN mapa := '{}'; END IF;
    EXECUTE format('GRANT %I TO %I', quentaro_prefijo() || '_cajas', r);
    FOR g IN SELECT permiso FROM grupos_tienda LOOP
        IF mapa -> g.permiso = 'true'::jsonb THEN
            EXECUTE format('GRANT %I TO %I', quentaro_grupo(g.permiso), r);
        ELSE
            EXECUTE format('REVOKE %I FROM %I', quentaro_grupo(g.permiso), r);
        END IF;
    END LOOP;
    IF u.id = admin_id THEN
        EXECUTE format('GRANT %I TO %I', quentaro_prefijo() || '_admin', r);
    ELSE
        EXECUTE format('REVOKE %I FROM %I', quentaro_prefijo() || '_admin', r);
    END IF;
END $$;

-- The login role of a user, made when missing; without a verifier it cannot sign in yet.
CREATE OR REPLACE FUNCTION quentaro_crear_rol(nombre text, verificador text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
AS $$
DECLARE
    r text := quentaro_rol_de(nombre);
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = r) THEN
        EXECUTE format('CREATE ROLE %I NOLOGIN INHERIT NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION', r);
    END IF;
    IF verificador IS NOT NULL THEN
        PERFORM quentaro_verificador_valido(verificador);
        EXECUTE format('ALTER ROLE %I LOGIN PASSWORD %L', r, verificador);
    END IF;
    PERFORM quentaro_aplicar_permisos(nombre);
END $$;

-- A new user (the administrator's users window); on an empty shop anyone at the door makes the
-- first one, who becomes the administrator.
CREATE OR REPLACE FUNCTION quentaro_alta_usuario(nombre text, hash text, rol text, permisos text, verificador text)
RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
AS $$
DECLARE
    nuevo bigint;
    primero boolean;
BEGIN
    LOCK TABLE usuarios IN SHARE ROW EXCLUSIVE MODE;
    primero := NOT EXISTS (SELECT 1 FROM usuarios);
    IF NOT primero THEN
        PERFORM quentaro_exigir_admin();
    END IF;
    PERFORM quentaro_verificador_valido(verificador);
    INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES (nombre, hash, rol, permisos)
    RETURNING id INTO nuevo;
    PERFORM quentaro_crear_rol(nombre, verificador);
    -- The first administrator is made at the door: the log names the new user.
    PERFORM quentaro_escribir_registro('crear_usuario', CASE WHEN primero THEN nombre END, NULL, NULL,
        jsonb_build_object('usuario', nombre, 'rol', rol, 'permisos', quentaro_permisos_en_registro(permisos)));
    RETURN nuevo;
END $$;

-- A change from the users window: rights, and the password when `hash` is not null.
CREATE OR REPLACE FUNCTION quentaro_cambio_usuario(usuario_id bigint, hash text, rol_nuevo text,
                                                   permisos_nuevos text, verificador text)
RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
AS $$
DECLARE
    nombre text;
    antes record;
BEGIN
    PERFORM quentaro_exigir_admin();
    SELECT usuario, rol, permisos INTO antes FROM usuarios WHERE id = usuario_id FOR UPDATE;
    IF NOT FOUND THEN RETURN false; END IF;
    nombre := antes.usuario;
    -- A save that changed nothing is no change of rights.
    IF hash IS NOT NULL OR antes.rol IS DISTINCT FROM rol_nuevo OR antes.permisos IS DISTINCT FROM permisos_nuevos THEN
        PERFORM quentaro_escribir_registro('cambiar_permisos', NULL, NULL, NULL,
            jsonb_build_object('usuario', nombre, 'rol_anterior', coalesce(antes.rol, ''), 'rol', rol_nuevo,
                               'permisos_anteriores', quentaro_permisos_en_registro(coalesce(antes.permisos, '')),
                               'permisos', quentaro_permisos_en_registro(permisos_nuevos),
                               'contrasena_cambiada', hash IS NOT NULL));
    END IF;
    IF hash IS NOT NULL THEN
        PERFORM quentaro_verificador_valido(verificador);
        UPDATE usuarios SET contrasena = hash, rol = rol_nuevo, permisos = permisos_nuevos WHERE id = usuario_id;
        -- A password just set by the administrator is good for the very next attempt.
        DELETE FROM intentos_login WHERE usuario = nombre;
    ELSE
        UPDATE usuarios SET rol = rol_nuevo, permisos = permisos_nuevos WHERE id = usuario_id;
    END IF;
    PERFORM quentaro_crear_rol(nombre, CASE WHEN hash IS NOT NULL THEN verificador END);
    RETURN true;
END $$;

CREATE OR REPLACE FUNCTION quentaro_baja_usuario(usuario_id bigint) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
AS $$
DECLARE
    nombre text;
    antes record;
BEGIN
    PERFORM quentaro_exigir_admin();
    IF usuario_id = (SELECT min(id) FROM usuarios) THEN
        RAISE EXCEPTION 'el administrador no se borra' USING ERRCODE = '42501';
    END IF;
    DELETE FROM usuarios WHERE id = usuario_id RETURNING usuario, rol, permisos INTO antes;
    IF NOT FOUND THEN RETURN false; END IF;
    nombre := antes.usuario;
    PERFORM quentaro_escribir_registro('eliminar_usuario', NULL, NULL, NULL,
        jsonb_build_object('id', usuario_id, 'usuario', nombre, 'rol', antes.rol,
                           'permisos', quentaro_permisos_en_registro(antes.permisos)));
    EXECUTE format('DROP ROLE IF EXISTS %I', quentaro_rol_de(nombre));
    RETURN true;
END $$;

-- One's own password (the hash kept for backups, the server's verifier for the login).
CREATE OR REPLACE FUNCTION quentaro_cambiar_mi_clave(hash text, verificador text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
AS $$
DECLARE
    nombre text := quentaro_usuario_actual();
BEGIN
    IF nombre IS NULL THEN
        RAISE EXCEPTION 'no es un usuario de la tienda' USING ERRCODE = '42501';
    END IF;
    PERFORM quentaro_verificador_valido(verificador);
    UPDATE usuarios SET contrasena = hash WHERE usuario = nombre;
    EXECUTE format('ALTER ROLE %I PASSWORD %L', session_user, verificador);
END $$;

-- The master key: set once (with the first administrator) or by the administrator.
CREATE OR REPLACE FUNCTION quentaro_fijar_clave_maestra(hash text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM usuarios) OR EXISTS (SELECT 1 FROM config) THEN
        PERFORM quentaro_exigir_admin();
    END IF;
    UPDATE config SET clave_maestra_hash = hash;
    IF NOT FOUND THEN
        INSERT INTO config (clave_maestra_hash) VALUES (hash);
    END IF;
END $$;

CREATE OR REPLACE FUNCTION quentaro_hay_clave_maestra() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$ SELECT EXISTS (SELECT 1 FROM config WHERE clave_maestra_hash <> '') $$;

-- Recovery at the door: the master key is checked here (its SHA-256, it is 128 random bits), and the
-- administrator gets the new password and the renewed key's hash.
CREATE OR REPLACE FUNCTION quentaro_recuperar_acceso(clave_maestra text, hash text, verificador text,
                                                     hash_clave_nueva text)
RETURNS text
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
AS $$
DECLARE
    nombre text;
BEGIN
    IF NOT EXISTS (SELECT 1 FROM config
                   WHERE clave_maestra_hash = encode(sha256(convert_to(clave_maestra, 'UTF8')), 'hex')) THEN
        RETURN NULL;
    END IF;
    PERFORM quentaro_verificador_valido(verificador);
    SELECT usuario INTO nombre FROM usuarios ORDER BY id LIMIT 1 FOR UPDATE;
    IF NOT FOUND THEN RETURN NULL; END IF;
    UPDATE usuarios SET contrasena = hash WHERE usuario = nombre;
    UPDATE config SET clave_maestra_hash = hash_clave_nueva;
    PERFORM quentaro_crear_rol(nombre, verificador);
    DELETE FROM intentos_login WHERE usuario = nombre;
    PERFORM quentaro_escribir_registro('recuperar_acceso', nombre, NULL, NULL, jsonb_build_object('usuario', nombre));
    RETURN nombre;
END $$;

CREATE OR REPLACE FUNCTION quentaro_clave_maestra_correcta(clave_maestra text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
    SELECT EXISTS (SELECT 1 FROM config
                   WHERE clave_maestra_hash = encode(sha256(convert_to(clave_maestra, 'UTF8')), 'hex'))
$$;

-- After a backup's import: every user gets its role and groups; the importer sets passwords later.
CREATE OR REPLACE FUNCTION quentaro_sincronizar_roles() RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
AS $$
DECLARE
    u record;
    g record;
BEGIN
    PERFORM quentaro_exigir_permiso('respaldo');
    FOR u IN SELECT usuario FROM usuarios LOOP
        PERFORM quentaro_crear_rol(u.usuario, NULL);
    END LOOP;
    -- Logins of users the import left out go with them.
    FOR u IN SELECT rolname FROM pg_roles
             WHERE starts_with(rolname, quentaro_prefijo() || '_u_')
               AND rolname NOT IN (SELECT quentaro_rol_de(usuario) FROM usuarios) LOOP
        IF u.rolname = session_user THEN
            -- The importer's own login cannot go while it is in use: it keeps nothing of the shop.
            EXECUTE format('ALTER ROLE %I NOLOGIN', u.rolname);
            FOR g IN SELECT b.rolname FROM pg_auth_members m JOIN pg_roles b ON b.oid = m.roleid
                     WHERE m.member = (SELECT oid FROM pg_roles WHERE rolname = u.rolname) LOOP
                EXECUTE format('REVOKE %I FROM %I', g.rolname, u.rolname);
            END LOOP;
        ELSE
            EXECUTE format('DROP ROLE %I', u.rolname);
        END IF;
    END LOOP;
END $$;

-- ---- the door's functions: the login screen before any user's credentials ----

-- How a name signs in on the server, and its login role: 'sin_clave' (moved from ventas.db, no
-- server password yet) or 'listo'.
CREATE OR REPLACE FUNCTION quentaro_estado_usuario(nombre text, OUT estado text, OUT rol text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
BEGIN
    rol := quentaro_rol_de(nombre);
    -- A name nobody has reads as ready: its login fails as a wrong password does, and the door does
    -- not tell which names exist.
    IF NOT EXISTS (SELECT 1 FROM usuarios WHERE usuario = nombre) THEN
        estado := 'listo';
    ELSIF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = rol AND rolcanlogin) THEN
        estado := 'listo';
    ELSE
        estado := 'sin_clave';
    END IF;
END $$;

CREATE OR REPLACE FUNCTION quentaro_hay_usuarios() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$ SELECT EXISTS (SELECT 1 FROM usuarios) $$;

-- The throttle, on the server's clock for every till: after 5 failures in a row each attempt first
-- waits, 5 s doubling up to 300 s; a day without failures starts afresh. The attempt counts as failed
-- until the password proved right. Returns the seconds left to wait (the attempt not counted), or 0.
CREATE OR REPLACE FUNCTION quentaro_contar_intento(nombre text) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
AS $$
DECLARE
    ahora bigint := extract(epoch FROM clock_timestamp())::bigint;
    fila record;
    espera bigint;
BEGIN
    SELECT fallos, ultimo_fallo INTO fila FROM intentos_login WHERE usuario = nombre FOR UPDATE;
    IF FOUND AND ahora - fila.ultimo_fallo < 86400 THEN
        espera := CASE WHEN fila.fallos < 5 THEN 0 ELSE least(300, 5 * (2::bigint ^ least(fila.fallos - 5, 20))::bigint) END;
        IF least(fila.ultimo_fallo + espera - ahora, espera) > 0 THEN
            RETURN least(fila.ultimo_fallo + espera - ahora, espera);
        END IF;
    END IF;
    INSERT INTO intentos_login (usuario, fallos, ultimo_fallo) VALUES (nombre, 1, ahora)
    ON CONFLICT (usuario) DO UPDATE
        SET fallos = CASE WHEN ahora - intentos_login.ultimo_fallo >= 86400 THEN 1 ELSE intentos_login.fallos + 1 END,
            ultimo_fallo = ahora;
    RETURN 0;
END $$;

-- The wait the next attempt of `nombre` would have, without counting one.
CREATE OR REPLACE FUNCTION quentaro_espera_login(nombre text) RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
    SELECT coalesce((
        SELECT greatest(0, least(ultimo_fallo + e - extract(epoch FROM clock_timestamp())::bigint, e))
        FROM (SELECT ultimo_fallo,
                     CASE WHEN fallos < 5 THEN 0 ELSE least(300, 5 * (2::bigint ^ least(fallos - 5, 20))::bigint) END AS e
              FROM intentos_login
              WHERE usuario = nombre AND extract(epoch FROM clock_timestamp())::bigint - ultimo_fallo < 86400) f), 0)
$$;

-- A failed login's record, and its row in the operations log: name, till, time; never what was typed.
CREATE OR REPLACE FUNCTION quentaro_registrar_fallo(nombre text, caja text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
AS $$
DECLARE
    momento text := to_char(now(), 'YYYY-MM-DD HH24:MI:SS');
BEGIN
    INSERT INTO accesos_fallidos (usuario, caja, fecha) VALUES (nombre, caja, momento);
    PERFORM set_config('quentaro.caja', coalesce(caja, ''), true), set_config('quentaro.fecha_hora', momento, true);
    PERFORM quentaro_escribir_registro('login_fallido', nombre, NULL, NULL, jsonb_build_object('usuario', nombre));
END $$;

-- A new server's first start writes the master key's hash before any user exists; false when
-- another till wrote one first.
CREATE OR REPLACE FUNCTION quentaro_clave_maestra_inicial(hash text) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
AS $$
BEGIN
    LOCK TABLE config IN EXCLUSIVE MODE;
    IF EXISTS (SELECT 1 FROM config WHERE clave_maestra_hash <> '') THEN RETURN false; END IF;
    IF EXISTS (SELECT 1 FROM usuarios) THEN PERFORM quentaro_exigir_admin(); END IF;
    DELETE FROM config;
    INSERT INTO config (clave_maestra_hash) VALUES (hash);
    RETURN true;
END $$;

-- A success resets the count; only the user who just signed in may reset it.
CREATE OR REPLACE FUNCTION quentaro_login_correcto() RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
AS $$
BEGIN
    DELETE FROM intentos_login WHERE usuario = quentaro_usuario_actual();
END $$;

-- A user moved from ventas.db signs in the first time: the old password is checked against the
-- imported hash, once. The till sends the hash it computes with the stored salt and settings
-- (quentaro_sal_importada): the server only compares, and the stored hash never leaves it.
CREATE OR REPLACE FUNCTION quentaro_sal_importada(nombre text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
    SELECT CASE WHEN contrasena ~ '^[0-9a-f]{64}$' THEN 'sha256'
                ELSE regexp_replace(contrasena, '\$[^$]*$', '') END
    FROM usuarios WHERE usuario = nombre
$$;

CREATE OR REPLACE FUNCTION quentaro_activar_importado(nombre text, hash_calculado text, hash_nuevo text,
                                                      verificador text)
RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
AS $$
DECLARE
    r text := quentaro_rol_de(nombre);
BEGIN
    IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = r AND rolcanlogin) THEN RETURN false; END IF;
    -- Guessing an old password here is slowed as at the login: the attempt counts until it matched.
    IF quentaro_contar_intento(nombre) > 0 THEN RETURN false; END IF;
    PERFORM 1 FROM usuarios WHERE usuario = nombre AND contrasena = hash_calculado FOR UPDATE;
    IF NOT FOUND THEN RETURN false; END IF;
    PERFORM quentaro_verificador_valido(verificador);
    UPDATE usuarios SET contrasena = hash_nuevo WHERE usuario = nombre;
    PERFORM quentaro_crear_rol(nombre, verificador);
    DELETE FROM intentos_login WHERE usuario = nombre;
    RETURN true;
END $$;

-- ---- triggers owned by the owner ----

-- A series' counter never goes back and its text changes only with Configuración; a new series
-- starts at 0. The owner (its functions, the backup's import) is not held to it.
CREATE OR REPLACE FUNCTION quentaro_guardia_serie() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp
AS $$
BEGIN
    -- A sale's own steps first, without looking up any role: a new series at 0, a counter moving on.
    IF TG_OP = 'INSERT' AND NEW.ultimo_numero = 0 THEN RETURN NEW; END IF;
    IF TG_OP = 'UPDATE' AND NEW.tipo = OLD.tipo AND NEW.serie IS NOT DISTINCT FROM OLD.serie
       AND NEW.ultimo_numero >= OLD.ultimo_numero THEN
        RETURN NEW;
    END IF;
    IF pg_has_role(current_user, (SELECT relowner FROM pg_class WHERE oid = TG_RELID), 'USAGE')
       OR pg_has_role(session_user, quentaro_grupo('respaldo'), 'USAGE') THEN
        RETURN NEW;
    END IF;
    IF TG_OP = 'INSERT' THEN
        IF NEW.ultimo_numero IS DISTINCT FROM 0 THEN
            RAISE EXCEPTION 'una serie nueva empieza en 0' USING ERRCODE = '42501';
        END IF;
        RETURN NEW;
    END IF;
    IF NEW.tipo IS DISTINCT FROM OLD.tipo
       OR NEW.ultimo_numero < OLD.ultimo_numero OR NEW.ultimo_numero IS NULL
       OR (NEW.serie IS DISTINCT FROM OLD.serie AND NOT pg_has_role(session_user, quentaro_grupo('configuracion'), 'USAGE')) THEN
        RAISE EXCEPTION 'la numeración de comprobantes solo avanza' USING ERRCODE = '42501';
    END IF;
    RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS guardia_serie ON numeracion_comprobantes;
CREATE TRIGGER guardia_serie BEFORE INSERT OR UPDATE ON numeracion_comprobantes
    FOR EACH ROW EXECUTE FUNCTION quentaro_guardia_serie();

-- Sale lines go one at a time (the sales window's deletion), or the lines of one document at once
-- with Anular; a whole table's worth only with Respaldo.
CREATE OR REPLACE FUNCTION quentaro_guardia_borrado_ventas() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp
AS $$
BEGIN
    IF (SELECT count(*) FROM borradas) > 1
       AND NOT pg_has_role(current_user, (SELECT relowner FROM pg_class WHERE oid = TG_RELID), 'USAGE')
       AND NOT pg_has_role(session_user, quentaro_grupo('respaldo'), 'USAGE')
       AND NOT (pg_has_role(session_user, quentaro_grupo('anular'), 'USAGE')
                AND (SELECT count(DISTINCT numero_comprobante) = 1 AND bool_and(numero_comprobante IS NOT NULL)
                     FROM borradas)) THEN
        RAISE EXCEPTION 'las líneas de venta se borran de una en una' USING ERRCODE = '42501';
    END IF;
    RETURN NULL;
END $$;
DROP TRIGGER IF EXISTS guardia_borrado_ventas ON ventas;
CREATE TRIGGER guardia_borrado_ventas AFTER DELETE ON ventas REFERENCING OLD TABLE AS borradas
    FOR EACH STATEMENT EXECUTE FUNCTION quentaro_guardia_borrado_ventas();

-- A sale line is never changed, only deleted whole.
CREATE OR REPLACE FUNCTION quentaro_guardia_cambio_ventas() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp
AS $$
BEGIN
    IF NOT pg_has_role(current_user, (SELECT relowner FROM pg_class WHERE oid = TG_RELID), 'USAGE')
       AND NOT pg_has_role(session_user, quentaro_grupo('respaldo'), 'USAGE') THEN
        RAISE EXCEPTION 'una línea de venta no se cambia' USING ERRCODE = '42501';
    END IF;
    RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS guardia_cambio_ventas ON ventas;
CREATE TRIGGER guardia_cambio_ventas BEFORE UPDATE ON ventas
    FOR EACH ROW EXECUTE FUNCTION quentaro_guardia_cambio_ventas();

-- Only the door's functions for anyone; the rest to the shop's users.
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA public FROM PUBLIC;
DO $ejecutar$
DECLARE
    p text := quentaro_prefijo();
BEGIN
    EXECUTE format('GRANT EXECUTE ON FUNCTION quentaro_estado_usuario(text), quentaro_hay_usuarios(), '
                   'quentaro_contar_intento(text), quentaro_espera_login(text), quentaro_registrar_fallo(text, text), '
                   'quentaro_clave_maestra_inicial(text), quentaro_clave_maestra_correcta(text), '
                   'quentaro_sal_importada(text), quentaro_activar_importado(text, text, text, text), '
                   'quentaro_recuperar_acceso(text, text, text, text), quentaro_hay_clave_maestra(), '
                   'quentaro_alta_usuario(text, text, text, text, text), quentaro_fijar_clave_maestra(text), '
                   'quentaro_rol_de(text), quentaro_prefijo(), quentaro_grupo(text) TO quentaro_portero, %I', p || '_cajas');
    EXECUTE format('GRANT EXECUTE ON FUNCTION quentaro_usuario_actual(), quentaro_es_admin(), '
                   'quentaro_cambio_usuario(bigint, text, text, text, text), quentaro_baja_usuario(bigint), '
                   'quentaro_cambiar_mi_clave(text, text), quentaro_login_correcto(), '
                   'quentaro_sincronizar_roles() TO %I', p || '_cajas');
END
$ejecutar$;

using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection.Metadata;
using System.Reflection.PortableExecutable;

namespace Velk.CSharpRunner;

/// The points of tests, read from the metadata of their built assemblies:
/// attributes are matched by name, so the exercise may declare its own.
internal sealed class TestPoints
{
    private sealed class AssemblyPoints
    {
        public readonly Dictionary<string, List<string>> Classes = new();
        public readonly Dictionary<(string, string), List<string>> Methods = new();
    }

    private readonly Dictionary<string, AssemblyPoints> _assemblies = new();

    /// The class's points, then the method's; none for an assembly that
    /// cannot be read.
    public List<string> Of(string assembly, string className, string methodName)
    {
        var points = new List<string>();
        if (assembly.Length == 0)
        {
            return points;
        }
        if (!_assemblies.TryGetValue(assembly, out AssemblyPoints? read))
        {
            read = ReadAssembly(assembly);
            _assemblies[assembly] = read;
        }
        if (read.Classes.TryGetValue(className, out List<string>? own))
        {
            points.AddRange(own);
        }
        if (read.Methods.TryGetValue((className, methodName), out List<string>? method))
        {
            points.AddRange(method);
        }
        return points;
    }

    private static AssemblyPoints ReadAssembly(string path)
    {
        var read = new AssemblyPoints();
        try
        {
            using FileStream stream = File.OpenRead(path);
            using var pe = new PEReader(stream);
            MetadataReader md = pe.GetMetadataReader();
            foreach (TypeDefinitionHandle typeHandle in md.TypeDefinitions)
            {
                TypeDefinition type = md.GetTypeDefinition(typeHandle);
                string className = FullName(md, type);
                Add(read.Classes, className, PointsOf(md, type.GetCustomAttributes()));
                foreach (MethodDefinitionHandle methodHandle in type.GetMethods())
                {
                    MethodDefinition method = md.GetMethodDefinition(methodHandle);
                    Add(read.Methods, (className, md.GetString(method.Name)),
                        PointsOf(md, method.GetCustomAttributes()));
                }
            }
        }
        catch (Exception e) when (e is IOException || e is BadImageFormatException ||
                                  e is UnauthorizedAccessException || e is InvalidOperationException)
        {
            Console.Error.WriteLine($"The points of {path} could not be read: {e.Message}");
        }
        return read;
    }

    private static void Add<TKey>(Dictionary<TKey, List<string>> map, TKey key, List<string> points)
        where TKey : notnull
    {
        if (points.Count == 0)
        {
            return;
        }
        if (map.TryGetValue(key, out List<string>? known))
        {
            known.AddRange(points);
        }
        else
        {
            map[key] = points;
        }
    }

    // The name as the test platform gives a test's class: nested classes
    // joined to their outer class with "+".
    private static string FullName(MetadataReader md, TypeDefinition type)
    {
        string name = md.GetString(type.Name);
        TypeDefinitionHandle outer = type.GetDeclaringType();
        if (!outer.IsNil)
        {
            return FullName(md, md.GetTypeDefinition(outer)) + "+" + name;
        }
        string space = md.GetString(type.Namespace);
        return space.Length == 0 ? name : space + "." + name;
    }

    private static List<string> PointsOf(MetadataReader md, CustomAttributeHandleCollection attributes)
    {
        var points = new List<string>();
        foreach (CustomAttributeHandle handle in attributes)
        {
            CustomAttribute attribute = md.GetCustomAttribute(handle);
            string? typeName = AttributeTypeName(md, attribute);
            if (typeName != "Points" && typeName != "PointsAttribute")
            {
                continue;
            }
            CustomAttributeValue<string> value;
            try
            {
                value = attribute.DecodeValue(new TypeNames());
            }
            catch (BadImageFormatException)
            {
                continue;  // arguments of a kind a points attribute never has
            }
            if (value.FixedArguments.Length == 1 && value.FixedArguments[0].Value is string text)
            {
                points.AddRange(text.Split((char[]?)null, StringSplitOptions.RemoveEmptyEntries));
            }
        }
        return points;
    }

    private static string? AttributeTypeName(MetadataReader md, CustomAttribute attribute)
    {
        switch (attribute.Constructor.Kind)
        {
            case HandleKind.MethodDefinition:
                MethodDefinition constructor = md.GetMethodDefinition((MethodDefinitionHandle)attribute.Constructor);
                return md.GetString(md.GetTypeDefinition(constructor.GetDeclaringType()).Name);
            case HandleKind.MemberReference:
                MemberReference reference = md.GetMemberReference((MemberReferenceHandle)attribute.Constructor);
                return reference.Parent.Kind == HandleKind.TypeReference
                    ? md.GetString(md.GetTypeReference((TypeReferenceHandle)reference.Parent).Name)
                    : null;
            default:
                return null;
        }
    }

    // Just enough of the attribute argument types to decode a string argument.
    private sealed class TypeNames : ICustomAttributeTypeProvider<string>
    {
        public string GetPrimitiveType(PrimitiveTypeCode typeCode) => typeCode.ToString();
        public string GetSystemType() => "System.Type";
        public string GetSZArrayType(string elementType) => elementType + "[]";
        public string GetTypeFromDefinition(MetadataReader reader, TypeDefinitionHandle handle, byte rawTypeKind) =>
            reader.GetString(reader.GetTypeDefinition(handle).Name);
        public string GetTypeFromReference(MetadataReader reader, TypeReferenceHandle handle, byte rawTypeKind) =>
            reader.GetString(reader.GetTypeReference(handle).Name);
        public string GetTypeFromSerializedName(string name) => name;
        public PrimitiveTypeCode GetUnderlyingEnumType(string type) =>
            throw new BadImageFormatException("an enum argument");
        public bool IsSystemType(string type) => type == "System.Type";
    }
}
